#include "app/Inspect.h"
#include "app/SweepOptions.h"
#include "files/InspectReport.h"
#include "files/InspectSarif.h"
#include "files/PathJson.h"
#include "inspect/RecordTrace.h"
#include "inspect/SiteView.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace tessel {
namespace {

// The lanes' own counts say how many records were tried, summed past 2^32 where they come to
// that: those past the capacity are counted as lost, and a buffer cut short gives what it holds;
// the loops', sites' and lanes' counts stand between the fixed words and the records, which
// start at the next multiple of four.
TEST(AccessRecords, ReadsWhatFitsAndCountsTheRest) {
    RecordSchema schema;
    schema.capacity = 2;
    schema.loops = 1;
    schema.sites = 2;
    schema.lanes = 2;
    EXPECT_EQ(schema.header(3), (std::vector<std::uint32_t>{0, 2, 3, 0, 0, 0, 0, 0, 0}));
    std::vector<std::uint32_t> buffer(schema.words(), 0u);
    buffer[RecordSchema::slotWord] = 3;
    buffer[3] = 64;
    buffer[4] = 0;
    buffer[5] = 5;
    buffer[6] = 0xFFFFFFFFu;
    buffer[7] = 4;
    ASSERT_EQ(schema.recordsWord(), 12u);
    for (std::uint32_t w = 0; w < 2 * RecordSchema::recordWords; ++w) {
        buffer[12 + w] = 10 + w;
    }
    // The second record's group 5 above its lane 3.
    buffer[12 + RecordSchema::recordWords + RecordSchema::groupLaneWord] =
        (5u << RecordSchema::laneBits) | 3u;
    const ReadRecords read = readAccessRecords(buffer, schema);
    ASSERT_EQ(read.records.size(), 2u);
    EXPECT_EQ(read.attempted, (std::uint64_t(1) << 32) + 3);
    EXPECT_EQ(read.lost, (std::uint64_t(1) << 32) + 1);
    EXPECT_EQ(read.lanesAtBudget, std::vector<std::uint32_t>{64});
    EXPECT_EQ(read.skipped, (std::vector<std::uint32_t>{0, 5}));
    EXPECT_EQ(read.laneAttempts, (std::vector<std::uint32_t>{0xFFFFFFFFu, 4}));
    using L = RecordSchema;
    const std::uint32_t second = 10 + L::recordWords;
    EXPECT_EQ(read.records[1].site, second + L::siteWord);
    EXPECT_EQ(read.records[1].group, 5u);
    EXPECT_EQ(read.records[1].lane, 3u);
    EXPECT_EQ(read.records[1].offset, second + L::offsetWord);
    EXPECT_EQ(read.records[1].iteration, second + L::iterationWord);
    EXPECT_EQ(read.records[1].context, second + L::contextWord);
    EXPECT_EQ(read.records[1].chain, second + L::chainWord);
    EXPECT_EQ(read.records[1].execution, second + L::executionWord);
    EXPECT_EQ(read.records[1].path, second + L::pathWord);
    buffer.resize(12 + RecordSchema::recordWords + 2);
    EXPECT_EQ(readAccessRecords(buffer, schema).records.size(), 1u);
    buffer.resize(2);
    EXPECT_TRUE(readAccessRecords(buffer, schema).records.empty());
}

// Records become requests by site, group, wave, the loops around and iteration, each lane at its
// place in its wave with the site's element words; a record of a site the module does not have
// is dropped, and so is an access outside its variable, which was never made.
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
    records.push_back({0, 1, 5, RecordSchema::outside, 1});
    // The same iteration of an inner loop in the outer loop's next iteration: a request of its own.
    records.push_back({0, 1, 0, 6, 0, 9});
    const AccessTrace trace = traceOfRecords(scan, records, 4, 8);
    ASSERT_EQ(trace.sites.size(), 1u);
    EXPECT_EQ(trace.sites[0].origin.line, 5);
    EXPECT_EQ(trace.sites[0].kind, AccessKind::Store);
    ASSERT_EQ(trace.requests.size(), 5u);
    // Wave 0's two iterations and the one in the outer loop's next, then wave 1's.
    EXPECT_EQ(trace.requests[1].wave, 0u);
    EXPECT_EQ(trace.requests[1].iteration, 1u);
    EXPECT_EQ(trace.requests[2].iteration, 0u);
    EXPECT_EQ(trace.requests[2].lanes[0], (LaneAccess{6, 2}));
    EXPECT_EQ(trace.requests[3].wave, 1u);
    EXPECT_EQ(trace.requests[3].workGroup, 1u);
    ASSERT_EQ(trace.requests[3].lanes.size(), 4u);
    EXPECT_EQ(trace.requests[3].lanes[3], (LaneAccess{14, 2}));
    EXPECT_EQ(trace.requests[4].lanes[1], (LaneAccess{74, 2}));
    EXPECT_EQ(trace.requests[1].lanes[0], (LaneAccess{64, 2}));
}

// The columns in their order, and a warning for a conflicting site in the form GCC writes, with
// column 1 where the module has none, a helper's followed by a note at each call innermost first;
// a conflict-free site says nothing.
TEST(InspectReport, ColumnsAndCompilerStyleWarnings) {
    EXPECT_EQ(inspectTable().csvHeader(),
              "file,line,column,site,variable,kind,element_bits,requests,worst_degree,"
              "mean_passes,min_passes,excess_passes,excess_share,worst_group,worst_wave,"
              "worst_iteration,call\r\n");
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
    SiteFigures helper = conflict;
    helper.site.line = 30;
    helper.call = "main:12 > put:40";
    helper.callSites = {{"transpose.comp", 12}, {"put.h", 40}};
    inspection.sites = {conflict, clean, helper};
    const std::vector<std::string> lines = inspectDiagnostics(inspection);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "transpose.comp:9:1: warning: 32-way bank conflict on store to 'tile' (32 "
                        "passes where 1 would do, 128 requests) [bank-conflict]");
    EXPECT_EQ(lines[1], "transpose.comp:30:1: warning: 32-way bank conflict on store to 'tile' "
                        "(32 passes where 1 would do, 128 requests) [bank-conflict]");
    EXPECT_EQ(lines[2], "put.h:40:1: note: called from here");
    EXPECT_EQ(lines[3], "transpose.comp:12:1: note: called from here");
    EXPECT_EQ(worstDegreeOf(inspection), 32);
}

// Both sides of every threshold: a SARIF level moves at 3 and at 8 ways, and --fail-on N fails
// at N ways exactly, before a partial run's 3.
TEST(InspectThresholds, HoldAtBothSidesOfEachBoundary) {
    const std::pair<int, const char*> levels[] = {
        {2, "note"}, {3, "warning"}, {7, "warning"}, {8, "error"}, {32, "error"}};
    for (const auto& [degree, level] : levels) {
        EXPECT_STREQ(sarifLevelOf(degree), level) << degree << "-way";
    }
    Inspection inspection;
    SiteFigures site;
    site.cost.worstDegree = 4;
    inspection.sites = {site};
    const struct {
        std::optional<int> failOn;
        bool partial;
        int code;
    } cases[] = {{4, false, 4},           {5, false, 0}, {3, false, 4}, {std::nullopt, false, 0},
                 {std::nullopt, true, 3}, {5, true, 3},  {4, true, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failOn.value_or(0));
        inspection.partial = c.partial;
        EXPECT_EQ(inspectExitCode(inspection, c.failOn), c.code);
    }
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
              (std::pair<std::uint32_t, std::string>{0, "33"}));
    EXPECT_EQ(specialized.inspect.options.constants[1].second, "0.5");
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

// A hand-made inspection of two sites on two lines: a conflict-free store at line 4 and a load
// at line 9 whose second request is 2-way. The lines' cells, the site to open on (the most
// excess passes), its requests, its worst and next conflicting request, and the picture's caption.
TEST(SiteView, LinesSitesAndRequestsForTheWindow) {
    Inspection inspection;
    inspection.banks = 32;
    inspection.waveLanes = 4;
    inspection.threads = 8;
    inspection.trace.waveLanes = 4;
    inspection.trace.threads = 8;
    const auto site = [](std::size_t id, SharedAccessKind kind, int line) {
        SiteFigures f;
        f.site.id = id;
        f.traceSite = id;
        f.site.kind = kind;
        f.site.file = "tile.comp";
        f.site.line = line;
        f.site.variableName = "tile";
        return f;
    };
    inspection.trace.sites = {{0, AccessKind::Store, 1, {std::nullopt, "tile.comp", 4, 0, {}}},
                              {1, AccessKind::Load, 1, {std::nullopt, "tile.comp", 9, 0, {}}}};
    const auto lanes = [](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        return std::vector<LaneTouch>{LaneAccess{a, 1}, LaneAccess{b, 1}, LaneAccess{c, 1},
                                      LaneAccess{d, 1}};
    };
    inspection.trace.requests = {{0, 0, 0, lanes(0, 1, 2, 3), 0},
                                 {1, 0, 0, lanes(0, 1, 2, 3), 0},
                                 {1, 0, 1, lanes(0, 32, 2, 3), 1},
                                 {1, 0, 1, lanes(4, 5, 6, 7), 2}};
    const TraceSummary summary = summarise(inspection.trace, 32);
    inspection.sites = {site(0, SharedAccessKind::Store, 4), site(1, SharedAccessKind::Load, 9)};
    for (std::size_t s = 0; s < 2; ++s) {
        inspection.sites[s].cost = summary.sites[s].cost;
    }

    const std::map<int, LineFigures> lines = figuresByLine(inspection, "tile.comp");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines.at(4).worstDegree, 1);
    EXPECT_EQ(lines.at(9).worstDegree, 2);
    EXPECT_EQ(lines.at(9).excessPasses, 1u);
    EXPECT_TRUE(figuresByLine(inspection, "other.comp").empty());
    EXPECT_EQ(openingSite(inspection), std::optional<std::size_t>(1));

    const std::vector<std::size_t> requests = requestsOfSite(inspection, 1);
    EXPECT_EQ(requests, (std::vector<std::size_t>{1, 2, 3}));
    EXPECT_EQ(worstPlace(inspection, 1, requests), 1u);
    EXPECT_EQ(nextConflictPlace(inspection, requests, 1), std::optional<std::size_t>(1));
    EXPECT_EQ(nextConflictPlace(inspection, requestsOfSite(inspection, 0), 0), std::nullopt);

    const ShownRequest shown = shownSiteRequest(inspection, 1, 2);
    EXPECT_EQ(shown.caption, "tile.comp:9 load from tile: 2-way bank conflict: 2 passes where 1 "
                             "would do; wave 1 of 2, iteration 1");
    EXPECT_EQ(shown.firstThread, 4u);
    EXPECT_EQ(shown.request.degree(), 2);
    EXPECT_EQ(shownSiteRequest(inspection, 0, 0).caption,
              "tile.comp:4 store to tile: conflict-free: 1 pass; wave 0 of 2, iteration 0");
}

// A path in JSON is lossless whatever its bytes: UTF-8 as a string, anything else as its bytes
// in hex, and each form reads back to the same bytes; what is neither is no path.
TEST(PathJson, KeepsEveryByte) {
    for (const std::string& path : {std::string("a/tile.comp"), std::string("\xc3\xa9.comp"),
                                    std::string("\xff.comp"), std::string("a\xc3.comp")}) {
        SCOPED_TRACE(path);
        const nlohmann::json value = pathJson(path);
        EXPECT_EQ(value.is_string(), isUtf8(path));
        EXPECT_EQ(pathFromJson(nlohmann::json::parse(value.dump())), path);
    }
    EXPECT_EQ(pathJson("\xff.c"), (nlohmann::json{{"bytes", "ff2e63"}}));
    for (const char* text :
         {"7", "{\"bytes\": \"f\"}", "{\"bytes\": \"zz\"}", "{\"path\": \"a\"}"}) {
        EXPECT_EQ(pathFromJson(nlohmann::json::parse(text)), std::nullopt) << text;
    }
}

} // namespace
} // namespace tessel
