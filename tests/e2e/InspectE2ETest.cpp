#include "ProgramRun.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tessel::e2e {
namespace {

constexpr auto inspectTimeout = 120s;

const std::filesystem::path fixtures =
    std::filesystem::path(TESSEL_SOURCE_DIR) / "tests" / "fixtures" / "inspect";

// TESSEL_REWRITE_GOLDEN=1 writes what the program gave as the new golden file, for a change
// of output that is meant; the test then passes and the diff shows in review.
void expectGolden(const std::string& name, const std::string& text) {
    const std::filesystem::path golden = fixtures / "golden" / name;
    if (const char* rewrite = std::getenv("TESSEL_REWRITE_GOLDEN");
        rewrite != nullptr && std::string(rewrite) == "1") {
        std::ofstream(golden, std::ios::binary) << text;
        return;
    }
    EXPECT_EQ(text, fileText(golden.string())) << "golden file " << golden;
}

// The shader files in a folder of their own, the program run there with them named as a user
// names them.
class InspectRun : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("tessel-inspect-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        for (const auto& entry : std::filesystem::directory_iterator(fixtures)) {
            if (entry.is_regular_file()) {
                std::filesystem::copy(entry.path(), folder / entry.path().filename());
            }
        }
    }
    void TearDown() override {
        run.reset();
        std::filesystem::remove_all(folder);
    }
    std::optional<int> inspect(const std::vector<std::string>& arguments,
                               const std::string& display = "") {
        std::vector<std::string> all{"inspect"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        run.emplace(folder.string(), display, Input::Closed, all);
        return run->waitForExit(inspectTimeout);
    }
    // Standard error without the GL context's identification lines.
    std::string said() const {
        std::string kept;
        std::istringstream lines(run->standardError());
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("Vendor: ", 0) != 0 && line.rfind("Renderer: ", 0) != 0 &&
                line.rfind("Version: ", 0) != 0 && line.rfind("GL-context version: ", 0) != 0) {
                kept += line + "\n";
            }
        }
        return kept;
    }
    std::filesystem::path folder;
    std::optional<ProgramRun> run;
};

// The transpose as a user inspects it, with a display and without: the table, the CSV and the
// JSON are the golden files, the column load's warning is on standard error in the compiler's
// form, and --fail-on 2 fails the plain tile (exit 4) but not the padded one.
TEST_F(InspectRun, TransposeInEveryOutputForm) {
    ASSERT_EQ(inspect({"transpose.comp", "-D", "TILE_WIDTH=32"}), std::optional<int>(0))
        << run->standardError();
    expectGolden("transpose.txt", run->standardOutput());
    expectGolden("transpose.stderr", said());
    ASSERT_EQ(inspect({"transpose.comp", "-D", "TILE_WIDTH=32", "--csv", "--json", "out.json",
                       "--sarif", "out.sarif"}),
              std::optional<int>(0))
        << run->standardError();
    const auto sarif = nlohmann::json::parse(fileText((folder / "out.sarif").string()));
    ASSERT_EQ(sarif["runs"][0]["results"].size(), 1u);
    EXPECT_EQ(
        sarif["runs"][0]["results"][0]["locations"][0]["physicalLocation"]["region"]["startLine"],
        13);
    EXPECT_EQ(sarif["runs"][0]["results"][0]["level"], "error");
    expectGolden("transpose.csv", run->standardOutput());
    expectGolden("transpose.json", fileText((folder / "out.json").string()));
    // With no display at all, on a context of EGL's alone: the same rows and warnings.
    ASSERT_EQ(inspect({"transpose.comp", "-D", "TILE_WIDTH=32", "--csv"}, noDisplay),
              std::optional<int>(0))
        << run->standardError();
    expectGolden("transpose.csv", run->standardOutput());
    expectGolden("transpose.stderr", said());
    EXPECT_EQ(nlohmann::json::parse(fileText((folder / "out.json").string()))[1]["worst_degree"],
              32);

    EXPECT_EQ(inspect({"transpose.comp", "-D", "TILE_WIDTH=32", "--fail-on", "2"}),
              std::optional<int>(4));
    EXPECT_EQ(inspect({"transpose.comp", "-D", "TILE_WIDTH=33", "--fail-on", "2"}),
              std::optional<int>(0))
        << run->standardError();
    EXPECT_EQ(said(), "");
}

// Every test shader's rows, with no display, are its golden file's: the figures the GL tests
// hold against hand-derived ones, in the form a user reads.
TEST_F(InspectRun, EveryTestShaderMatchesItsGolden) {
    const struct {
        const char* golden;
        std::vector<std::string> arguments;
    } cases[] = {
        {"transposePadded.csv", {"transpose.comp", "-D", "TILE_WIDTH=33"}},
        {"reduceInterleaved.csv", {"reduceInterleaved.comp"}},
        {"reduceSequential.csv", {"reduceSequential.comp"}},
        {"vec4Tile.csv", {"vec4Tile.comp", "-D", "TILE_PAD=0"}},
        {"vec4TilePadded.csv", {"vec4Tile.comp", "-D", "TILE_PAD=1"}},
        {"histogram.csv", {"histogram.comp", "--groups", "2"}},
        {"histogramIota.csv", {"histogram.comp", "--buffer", "0=iota"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        std::vector<std::string> arguments = c.arguments;
        arguments.push_back("--csv");
        ASSERT_EQ(inspect(arguments, noDisplay), std::optional<int>(0)) << run->standardError();
        expectGolden(c.golden, run->standardOutput());
    }
}

// A shader that does not compile: the compiler's own line, FILE:LINE: error:, and exit 1, with no
// display needed to say so; a usage error is exit 2.
TEST_F(InspectRun, CompileErrorsAreTheCompilersLines) {
    EXPECT_EQ(inspect({"broken.comp"}, noDisplay), std::optional<int>(1));
    EXPECT_EQ(run->standardError().rfind("broken.comp:4: error: 'undeclared' : undeclared "
                                         "identifier",
                                         0),
              0u)
        << run->standardError();
    EXPECT_EQ(run->standardOutput(), "");
    EXPECT_EQ(inspect({"missing.comp"}, noDisplay), std::optional<int>(1));
    EXPECT_EQ(run->standardError(), "missing.comp: error: cannot read the file\n");
    EXPECT_EQ(inspect({"transpose.comp", "--groups", "0"}, noDisplay), std::optional<int>(2));
}

// What would end a run badly ends it with one line and exit 1, never with a signal: the driver
// crashing on a shared index far outside its array (the run is a child of its own), a module that
// is not valid SPIR-V (refused before any driver sees it); a loop that only the driver's own limit
// stops makes more records than the buffer holds, which is said.
TEST_F(InspectRun, HazardsEndWithOneLine) {
    {
        // Under AddressSanitizer the driver's crash must stay a signal, as it is for a user,
        // rather than the sanitizer's report and exit.
        const char* given = std::getenv("ASAN_OPTIONS");
        const std::string before = given != nullptr ? given : "";
        setenv("ASAN_OPTIONS", (before + (before.empty() ? "" : ":") + "handle_segv=0").c_str(), 1);
        const std::optional<int> code = inspect({"farIndex.comp"}, noDisplay);
        if (given != nullptr) {
            setenv("ASAN_OPTIONS", before.c_str(), 1);
        } else {
            unsetenv("ASAN_OPTIONS");
        }
        EXPECT_EQ(code, std::optional<int>(1));
    }
    EXPECT_EQ(said(), "ERR: the GL driver died running farIndex.comp (SIGSEGV): a shared index "
                      "far outside its array can do that\n");
    EXPECT_EQ(inspect({"invalid.spv"}, noDisplay), std::optional<int>(1));
    EXPECT_EQ(said().rfind("invalid.spv: error: the module is not valid SPIR-V: ", 0), 0u)
        << said();
    EXPECT_EQ(inspect({"endless.comp"}, noDisplay), std::optional<int>(0)) << said();
    EXPECT_NE(said().find("records did not fit the record buffer"), std::string::npos) << said();
}

} // namespace
} // namespace tessel::e2e
