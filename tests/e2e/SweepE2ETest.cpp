#include "ProgramRun.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

namespace tessel::e2e {
namespace {

constexpr auto sweepTimeout = 240s;

// The CSV's lines; a complete file ends in a line end.
std::vector<std::string> csvLines(const std::string& text) {
    EXPECT_TRUE(text.empty() || (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0))
        << "the file ends inside a row";
    return crlfLines(text);
}

// The first n fields of a row; the renderer, last and possibly quoted, is never among them.
std::vector<std::string> leadingFields(const std::string& line, std::size_t n) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (fields.size() < n) {
        const std::size_t end = line.find(',', start);
        fields.push_back(line.substr(start, end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return fields;
}

// The sweep in a folder of its own with a copy of shader/.
class SweepRun : public ::testing::Test {
protected:
    void SetUp() override { folder = copyOfShaderDirectory(); }
    void TearDown() override {
        run.reset();
        std::filesystem::remove_all(folder);
    }
    std::optional<int> sweep(const std::vector<std::string>& arguments,
                             std::chrono::milliseconds timeout = sweepTimeout) {
        run.emplace(folder, "", false, arguments);
        return run->waitForExit(timeout);
    }
    std::filesystem::path path(const std::string& name) const {
        return std::filesystem::path(folder) / name;
    }
    std::string folder;
    std::optional<ProgramRun> run;
};

// Two kernels, strides 0 to 3: one row per combination in the table, the CSV and the JSON, with
// the recorded degree equal to the predicted one and positive times.
TEST_F(SweepRun, SmallSweepWritesAgreeingRows) {
    const auto code = sweep({"sweep", "--kernel", "computeReduceConsecutiveElements", "--kernel",
                             "computeNBodyDynamic", "--stride", "0:3", "--runs", "3", "--csv",
                             "rows.csv", "--json", "rows.json"});
    ASSERT_TRUE(code.has_value());
    ASSERT_EQ(*code, 0) << run->standardError();

    const auto json = nlohmann::json::parse(fileText(path("rows.json")));
    ASSERT_EQ(json.size(), 8u);
    const std::vector<std::string> lines = csvLines(fileText(path("rows.csv")));
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], "kernel,base,stride,shared_size,local_size,banks,predicted_degree,"
                        "recorded_degree,runs,median_ms,min_ms,max_ms,reference_median_ms,ratio,"
                        "cycles_per_load,renderer");
    for (std::size_t i = 0; i < json.size(); ++i) {
        const auto& row = json[i];
        SCOPED_TRACE(lines[i + 1]);
        EXPECT_EQ(row["kernel"],
                  i < 4 ? "computeReduceConsecutiveElements" : "computeNBodyDynamic");
        EXPECT_EQ(row["stride"], static_cast<int>(i % 4));
        EXPECT_EQ(row["predicted_degree"], row["recorded_degree"]);
        EXPECT_GT(row["median_ms"].get<double>(), 0.0);
        EXPECT_GT(row["reference_median_ms"].get<double>(), 0.0);
        EXPECT_LE(row["min_ms"].get<double>(), row["median_ms"].get<double>());
        EXPECT_EQ(row["runs"], 3);
        const auto fields = leadingFields(lines[i + 1], 9);
        EXPECT_EQ(fields[0], row["kernel"]);
        EXPECT_EQ(fields[6], std::to_string(row["predicted_degree"].get<int>()));
        EXPECT_NE(lines[i + 1].find(",\"llvmpipe"), std::string::npos);
    }
    // Two consecutive elements on 16 banks: a two-way conflict whatever the stride.
    EXPECT_EQ(json[0]["predicted_degree"], 2);
    EXPECT_EQ(json[6]["predicted_degree"], 2);
    // Standard output: the table's header and one line a row; standard error the progress.
    const std::string out = run->standardOutput();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 9);
    EXPECT_EQ(out.rfind("kernel ", 0), 0u) << out;
    EXPECT_NE(run->standardError().find("8/8 computeNBodyDynamic base 0 stride 3"),
              std::string::npos)
        << run->standardError();
}

// The sweep of the model's own worked values: every stride from 0 to 33 on 32 banks.
TEST_F(SweepRun, StridesOnThirtyTwoBanks) {
    const auto code = sweep({"sweep", "--kernel", "computeNBodyDynamic", "--stride", "0:33",
                             "--banks", "32", "--runs", "3", "--csv", "out.csv"});
    ASSERT_TRUE(code.has_value());
    ASSERT_EQ(*code, 0) << run->standardError();
    const std::vector<std::string> lines = csvLines(fileText(path("out.csv")));
    ASSERT_EQ(lines.size(), 35u);
    const std::pair<int, const char*> expected[] = {{0, "1"},   {1, "1"},   {2, "2"},
                                                    {16, "16"}, {32, "32"}, {33, "1"}};
    for (const auto& [stride, degree] : expected) {
        const auto fields = leadingFields(lines[static_cast<std::size_t>(stride) + 1], 8);
        EXPECT_EQ(fields[2], std::to_string(stride));
        EXPECT_EQ(fields[6], degree) << "stride " << stride;
        EXPECT_EQ(fields[7], degree) << "stride " << stride;
    }
}

// Bad arguments end with one line naming them and exit code 2 before any GL work: the display
// given cannot be reached, and no GLFW error appears.
TEST_F(SweepRun, UsageErrorsEndBeforeAnyGlWork) {
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"sweep", "--stride", "3:1"}, "--stride"},
        {{"sweep", "--kernel", "computeNothing"}, "computeNothing"},
        {{"sweep", "--shared", "5000"}, "--shared"},
        {{"--frobnicate"}, "--frobnicate"},
    };
    for (const auto& [arguments, named] : cases) {
        ProgramRun usage(folder, ":4242", false, arguments);
        const auto code = usage.waitForExit(30s);
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(*code, 2);
        const std::string err = usage.standardError();
        EXPECT_NE(err.find(named), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(err.find("GLFW"), std::string::npos) << err;
    }
    ProgramRun version(folder, ":4242", false, {"--version"});
    ASSERT_EQ(version.waitForExit(30s), 0);
    EXPECT_EQ(version.standardOutput().rfind("bank-conflicts ", 0), 0u);
}

// A kernel that does not compile is reported as the window reports it.
TEST_F(SweepRun, ABrokenKernelIsReported) {
    std::ofstream(path("shader/computeNBodyDynamic.glsl"), std::ios::app) << "\nnot glsl\n";
    const auto code = sweep({"sweep", "--kernel", "computeNBodyDynamic", "--runs", "1"});
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 1);
    EXPECT_NE(run->standardError().find(
                  "ERR: Error in shader/computeNBodyDynamic.glsl\nfailed to compile shader\n"),
              std::string::npos)
        << run->standardError();
}

// A kernel whose recorded addresses disagree with the model (here: made to record its lane
// number) gives a warning naming the combination and exit code 3, after all rows are written.
TEST_F(SweepRun, ADisagreementIsWarnedAndEndsWithThree) {
    const auto file = path("shader/computeNBodyDynamic.glsl");
    std::string text = fileText(file);
    const std::string recorded = "RECORD(0u, p % S,";
    ASSERT_NE(text.find(recorded), std::string::npos);
    text.replace(text.find(recorded), recorded.size(), "RECORD(0u, t,");
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    const auto code = sweep({"sweep", "--kernel", "computeNBodyDynamic", "--stride", "1:16:15",
                             "--runs", "1", "--csv", "rows.csv"});
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 3) << run->standardError();
    EXPECT_NE(run->standardError().find("WAR: computeNBodyDynamic base 0 stride 16: the model "
                                        "predicts degree 16, the kernel's recorded addresses "
                                        "give 1"),
              std::string::npos)
        << run->standardError();
    EXPECT_EQ(run->standardError().find("stride 1:"), std::string::npos);
    EXPECT_EQ(csvLines(fileText(path("rows.csv"))).size(), 3u);
}

// Ctrl+C stops after the combination at hand; the files hold every row done, complete.
TEST_F(SweepRun, InterruptKeepsCompleteFiles) {
    run.emplace(folder, "", false,
                std::vector<std::string>{"sweep", "--kernel", "computeNBodyDynamic", "--stride",
                                         "0:500", "--runs", "5", "--csv", "part.csv", "--json",
                                         "part.json"});
    ASSERT_TRUE(
        waitUntil([&] { return csvLines(fileText(path("part.csv"))).size() >= 3; }, sweepTimeout))
        << run->standardError();
    run->signal(SIGINT);
    const auto code = run->waitForExit(60s);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 130) << run->standardError();
    const std::vector<std::string> lines = csvLines(fileText(path("part.csv")));
    const auto json = nlohmann::json::parse(fileText(path("part.json")));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_LT(lines.size(), 502u);
    EXPECT_EQ(json.size(), lines.size() - 1);
    EXPECT_NE(run->standardError().find("INF: interrupted after"), std::string::npos);
}

} // namespace
} // namespace tessel::e2e
