#include "app/SweepOptions.h"
#include "files/InspectReport.h"
#include "files/InspectSarif.h"
#include "inspect/RecordTrace.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace tessel {
namespace {

// The counter says how many records were tried: those past the capacity are counted as lost, and
// a buffer cut short gives what it holds.
TEST(AccessRecords, ReadsWhatFitsAndCountsTheRest) {
    AccessRecordLayout layout;
    layout.capacity = 2;
    std::vector<std::uint32_t> buffer(layout.words(), 0u);
    buffer[0] = 3;
    for (std::uint32_t w = 0; w < 2 * AccessRecordLayout::recordWords; ++w) {
        buffer[1 + w] = 10 + w;
    }
    const ReadRecords read = readAccessRecords(buffer, layout);
    ASSERT_EQ(read.records.size(), 2u);
    EXPECT_EQ(read.lost, 1u);
    EXPECT_EQ(read.records[1].site, 15u);
    EXPECT_EQ(read.records[1].execution, 19u);
    buffer.resize(1 + AccessRecordLayout::recordWords + 2);
    EXPECT_EQ(readAccessRecords(buffer, layout).records.size(), 1u);
}

// Records become requests by site, group, wave and iteration, each lane at its place in its wave
// with the site's element words; a record of a site the module does not have is dropped.
TEST(RecordTrace, GroupsRecordsIntoRequests) {
    SharedAccessScan scan;
    SharedSite store;
    store.kind = SharedAccessKind::Store;
    store.words = 2;
    store.file = "a.comp";
    store.line = 5;
    scan.sites = {store};
    std::vector<AccessRecord> records;
    for (std::uint32_t iteration = 0; iteration < 2; ++iteration) {
        for (std::uint32_t lane = 0; lane < 8; ++lane) {
            records.push_back({0, 1, lane, 2 * lane + 64 * iteration, iteration});
        }
    }
    records.push_back({7, 0, 0, 0, 0});
    const AccessTrace trace = traceOfRecords(scan, records, 4, 8);
    ASSERT_EQ(trace.sites.size(), 1u);
    EXPECT_EQ(trace.sites[0].origin.line, 5);
    EXPECT_EQ(trace.sites[0].kind, AccessKind::Store);
    ASSERT_EQ(trace.requests.size(), 4u);
    // Wave 0's two iterations, then wave 1's.
    EXPECT_EQ(trace.requests[1].wave, 0u);
    EXPECT_EQ(trace.requests[1].iteration, 1u);
    EXPECT_EQ(trace.requests[2].wave, 1u);
    EXPECT_EQ(trace.requests[2].workGroup, 1u);
    ASSERT_EQ(trace.requests[2].lanes.size(), 4u);
    EXPECT_EQ(trace.requests[2].lanes[3], (LaneAccess{14, 2}));
    EXPECT_EQ(trace.requests[1].lanes[0], (LaneAccess{64, 2}));
}

// The columns in their order, and a warning for a conflicting site in the form GCC writes, with
// column 1 where the module has none; a conflict-free site says nothing.
TEST(InspectReport, ColumnsAndCompilerStyleWarnings) {
    EXPECT_EQ(inspectTable().csvHeader(),
              "file,line,column,site,variable,kind,element_bits,requests,worst_degree,"
              "mean_passes,min_passes,excess_passes,excess_share,worst_group,worst_wave,"
              "worst_iteration\r\n");
    Inspection inspection;
    SiteFigures conflict;
    conflict.site.file = "transpose.comp";
    conflict.site.line = 9;
    conflict.site.kind = SharedAccessKind::Store;
    conflict.site.variableName = "tile";
    conflict.cost.requests = 128;
    conflict.cost.worstDegree = 32;
    conflict.cost.worstPasses = 32;
    conflict.cost.worstFewest = 1;
    SiteFigures clean = conflict;
    clean.site.line = 11;
    clean.cost.worstDegree = 1;
    inspection.sites = {conflict, clean};
    const std::vector<std::string> lines = inspectDiagnostics(inspection);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "transpose.comp:9:1: warning: 32-way bank conflict on store to 'tile' (32 "
                        "passes where 1 would do, 128 requests) [bank-conflict]");
    EXPECT_EQ(worstDegreeOf(inspection), 32);
}

// One SARIF result a conflicting site, at its place with the rule the run names, its level by
// degree; a path with a space is a URI reference with it escaped, an absolute one a file: URI.
TEST(InspectSarif, OneResultAConflict) {
    Inspection inspection;
    const auto site = [](const char* file, int line, int degree) {
        SiteFigures f;
        f.site.file = file;
        f.site.line = line;
        f.site.variableName = "tile";
        f.cost.requests = 4;
        f.cost.worstDegree = degree;
        f.cost.worstPasses = degree;
        f.cost.worstFewest = 1;
        return f;
    };
    inspection.sites = {site("my shader.comp", 9, 2), site("a.comp", 10, 1),
                        site("/src/b.comp", 11, 4), site("a.comp", 12, 32)};
    const auto log = nlohmann::json::parse(inspectSarif(inspection, "9.9"));
    EXPECT_EQ(log["version"], "2.1.0");
    const auto& run = log["runs"][0];
    EXPECT_EQ(run["tool"]["driver"]["name"], "bank-conflicts");
    EXPECT_EQ(run["tool"]["driver"]["version"], "9.9");
    EXPECT_EQ(run["tool"]["driver"]["rules"][0]["id"], "bank-conflict");
    const auto& results = run["results"];
    ASSERT_EQ(results.size(), 3u);
    const char* levels[] = {"note", "warning", "error"};
    const char* uris[] = {"my%20shader.comp", "file:///src/b.comp", "a.comp"};
    const int lines[] = {9, 11, 12};
    for (std::size_t r = 0; r < results.size(); ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(results[r]["ruleId"], "bank-conflict");
        EXPECT_EQ(results[r]["level"], levels[r]);
        const auto& location = results[r]["locations"][0]["physicalLocation"];
        EXPECT_EQ(location["artifactLocation"]["uri"], uris[r]);
        EXPECT_EQ(location["region"]["startLine"], lines[r]);
        EXPECT_EQ(location["region"]["startColumn"], 1);
    }
    EXPECT_EQ(results[2]["message"]["text"],
              "32-way bank conflict on load from 'tile' (32 passes where 1 would do, 4 requests)");
}

Command parse(const std::vector<std::string>& arguments) {
    return parseCommandLine(arguments);
}

// inspect takes the shader and how to build and run it; what cannot be run is refused as a usage
// error naming the option.
TEST(CommandLine, Inspect) {
    const Command given = parse({"inspect", "t.comp", "-D", "TILE=33", "-D", "PADDED", "-I", "inc",
                                 "--groups", "2,3", "--banks", "16", "--fail-on", "2", "--csv"});
    ASSERT_EQ(given.mode, Command::Mode::Inspect) << given.text;
    const InspectOptions& o = given.inspect.options;
    EXPECT_EQ(o.path, "t.comp");
    EXPECT_EQ(o.glsl.defines,
              (std::vector<std::pair<std::string, std::string>>{{"TILE", "33"}, {"PADDED", ""}}));
    EXPECT_EQ(o.glsl.includeFolders, std::vector<std::string>{"inc"});
    EXPECT_EQ(o.groups, (std::array<std::uint32_t, 3>{2, 3, 1}));
    EXPECT_EQ(o.banks, 16);
    EXPECT_EQ(given.inspect.failOn, std::optional<int>(2));
    EXPECT_EQ(given.inspect.csvPath, "-");
    const Command filled =
        parse({"inspect", "t.comp", "--buffer", "0=iota", "--buffer", "1=random:7", "--buffer",
               "2=@data.bin", "--buffer-size", "1=4096"});
    ASSERT_EQ(filled.mode, Command::Mode::Inspect) << filled.text;
    const auto& fills = filled.inspect.options.fills;
    ASSERT_EQ(fills.size(), 3u);
    EXPECT_EQ(fills.at(0).kind, BufferFill::Kind::Iota);
    EXPECT_EQ(fills.at(1).kind, BufferFill::Kind::Random);
    EXPECT_EQ(fills.at(1).seed, 7u);
    EXPECT_EQ(fills.at(2).kind, BufferFill::Kind::File);
    EXPECT_EQ(fills.at(2).path, "data.bin");
    EXPECT_EQ(filled.inspect.options.sizes.at(1), 4096u);
    const Command specialized =
        parse({"inspect", "t.comp", "--constant", "0=33", "--constant", "2=0.5"});
    ASSERT_EQ(specialized.mode, Command::Mode::Inspect) << specialized.text;
    ASSERT_EQ(specialized.inspect.options.constants.size(), 2u);
    EXPECT_EQ(specialized.inspect.options.constants[0],
              (std::pair<std::uint32_t, std::uint32_t>{0, 33}));
    EXPECT_EQ(specialized.inspect.options.constants[1].second, 0x3F000000u);
    const Command defaults = parse({"inspect", "t.comp"});
    EXPECT_EQ(defaults.inspect.options.banks, 32);
    EXPECT_EQ(defaults.inspect.options.groups, (std::array<std::uint32_t, 3>{1, 1, 1}));
    EXPECT_FALSE(defaults.inspect.failOn.has_value());
    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{"inspect"},
          {"inspect", "t.comp", "--groups", "0"},
          {"inspect", "t.comp", "--groups", "1,2,3,4"},
          {"inspect", "t.comp", "--banks", "8"},
          {"inspect", "t.comp", "-D", "=1"},
          {"inspect", "t.comp", "--flavour", "metal"},
          {"inspect", "t.comp", "--csv", "-", "--json", "-"},
          {"inspect", "t.comp", "--sarif", "-"},
          {"inspect", "t.comp", "--buffer", "0=ones"},
          {"inspect", "t.comp", "--buffer", "=iota"},
          {"inspect", "t.comp", "--buffer", "0=random:x"},
          {"inspect", "t.comp", "--buffer", "0=random:"},
          {"inspect", "t.comp", "--buffer-size", "0=2"},
          {"inspect", "t.comp", "--buffer-size", "0"},
          {"inspect", "t.comp", "--constant", "0=x"},
          {"inspect", "t.comp", "--constant", "=1"}}) {
        EXPECT_EQ(parse(wrong).mode, Command::Mode::UsageError) << wrong.back();
    }
}

} // namespace
} // namespace tessel
