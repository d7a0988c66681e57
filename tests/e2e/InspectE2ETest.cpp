#include "ProgramRun.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace tessel::e2e {
namespace {

constexpr auto inspectTimeout = 120s;

// The process's first child, once it has one (waited for, -1 if none comes).
pid_t firstChildOf(pid_t parent) {
    pid_t child = -1;
    for (int tries = 0; tries < 500 && child <= 0; ++tries) {
        std::ifstream children("/proc/" + std::to_string(parent) + "/task/" +
                               std::to_string(parent) + "/children");
        children >> child;
        if (child <= 0) {
            std::this_thread::sleep_for(20ms);
        }
    }
    return child;
}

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

// The SARIF logs validate against the SARIF 2.1.0 schema (a copy in the tests), with a conflict
// and with partial figures, whose notes go with the log; a log the schema forbids is refused, so
// the check can fail.
TEST_F(InspectRun, SarifValidatesAgainstTheSchema) {
    const std::filesystem::path schema = std::filesystem::path(TESSEL_SOURCE_DIR) / "tests" /
                                         "fixtures" / "sarif" / "sarif-schema-2.1.0.json";
    const auto validates = [&](const std::filesystem::path& log) {
        const std::string command =
            "python3 -c 'import json, sys, jsonschema; "
            "jsonschema.Draft4Validator(json.load(open(sys.argv[2]))).validate("
            "json.load(open(sys.argv[1])))' '" +
            log.string() + "' '" + schema.string() + "' 2>/dev/null";
        return std::system(command.c_str()) == 0;
    };
    ASSERT_EQ(
        inspect({"transpose.comp", "-D", "TILE_WIDTH=32", "--sarif", "conflict.sarif"}, noDisplay),
        std::optional<int>(0));
    EXPECT_TRUE(validates(folder / "conflict.sarif"));
    ASSERT_EQ(inspect({"nearIndex.comp", "--sarif", "partial.sarif"}, noDisplay),
              std::optional<int>(3));
    EXPECT_TRUE(validates(folder / "partial.sarif"));
    auto log = nlohmann::json::parse(fileText((folder / "partial.sarif").string()));
    const auto& invocation = log["runs"][0]["invocations"][0];
    EXPECT_EQ(invocation["properties"]["partial"], true);
    ASSERT_EQ(invocation["toolExecutionNotifications"].size(), 1u);
    EXPECT_EQ(invocation["toolExecutionNotifications"][0]["message"]["text"],
              "the store of 'values' at nearIndex.comp:14 had an index outside it once: that "
              "access was skipped, and the figures are partial");

    log = nlohmann::json::parse(fileText((folder / "conflict.sarif").string()));
    log["runs"][0]["results"][0]["level"] = "fatal";
    std::ofstream(folder / "broken.sarif") << log.dump();
    EXPECT_FALSE(validates(folder / "broken.sarif"));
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
        {"divergentLoop.csv", {"divergentLoop.comp"}},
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
    EXPECT_EQ(run->standardError(), "missing.comp: error: cannot read the file: no such file\n");
    EXPECT_EQ(inspect({"transpose.comp", "--groups", "0"}, noDisplay), std::optional<int>(2));
}

// What would end a run badly ends it with one line and the documented exit code, never with a
// signal: an index far outside its array (which made the driver crash) is skipped and said, and
// so is a loop that would not end, both exit 3 with the figures of what was made; a module that
// is not valid SPIR-V is refused before any driver sees it (exit 1).
TEST_F(InspectRun, HazardsEndWithOneLine) {
    EXPECT_EQ(inspect({"farIndex.comp"}, noDisplay), std::optional<int>(3));
    EXPECT_EQ(said(), "WAR: the store of 'values' at farIndex.comp:10 had an index outside it 64 "
                      "times: those accesses were skipped, and the figures are partial\n");
    EXPECT_NE(run->standardOutput().find("values   load"), std::string::npos);
    EXPECT_EQ(inspect({"invalid.spv"}, noDisplay), std::optional<int>(1));
    EXPECT_EQ(said().rfind("invalid.spv: error: the module is not valid SPIR-V: ", 0), 0u)
        << said();
    EXPECT_EQ(inspect({"endless.comp"}, noDisplay), std::optional<int>(3)) << said();
    EXPECT_EQ(said().rfind("WAR: the loop at endless.comp:11 reached the loop budget "
                           "(--loop-budget 65000 passes a lane) and was left there 64 times: the "
                           "figures are partial\n",
                           0),
              0u)
        << said();
    EXPECT_EQ(inspect({"endless.comp", "--loop-budget", "0"}, noDisplay), std::optional<int>(2));
}

// Inputs that would block, or fill memory, before any time limit: each ends with the line that
// names it and exit 1 — an include cycle (named by its chain), a file that includes itself, a
// chain of includes past 64 deep, a device, a FIFO or a folder as the shader, as an include or
// as a buffer's file.
TEST_F(InspectRun, InputsThatWouldHangOrExhaustMemoryAreRefused) {
    const auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(folder / name) << text;
    };
    const std::string body = "layout(local_size_x = 1) in;\nvoid main() {}\n";
    write("cycle.comp", "#version 450\n#include \"a.h\"\n" + body);
    write("a.h", "#include \"b.h\"\n");
    write("b.h", "#include \"a.h\"\n");
    write("self.comp", "#version 450\n#include \"self.h\"\n" + body);
    write("self.h", "#include \"self.h\"\n");
    for (int d = 1; d <= 70; ++d) {
        write("d" + std::to_string(d) + ".h", "#include \"d" + std::to_string(d + 1) + ".h\"\n");
    }
    write("deep.comp", "#version 450\n#include \"d1.h\"\n" + body);
    write("zero.comp", "#version 450\n#include \"/dev/zero\"\n" + body);
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    write("fifo.comp", "#version 450\n#include \"fifo\"\n" + body);
    std::filesystem::create_directory(folder / "adir");
    write("dir.comp", "#version 450\n#include \"adir\"\n" + body);
    write("plain.comp", "#version 450\nlayout(std430, binding = 0) buffer Data { uint data[]; "
                        "};\n" +
                            body);
    const struct {
        std::vector<std::string> arguments;
        std::string said;
    } cases[] = {
        {{"cycle.comp"},
         "b.h:1: error: '#include' : an #include cycle: cycle.comp includes a.h "
         "includes b.h includes a.h"},
        {{"self.comp"}, "an #include cycle: self.comp includes self.h includes self.h"},
        {{"deep.comp"}, "d64.h:1: error: '#include' : #include nests deeper than 64 files"},
        {{"zero.comp"},
         "zero.comp:2: error: '#include' : could not read /dev/zero: not a "
         "regular file"},
        {{"fifo.comp"}, "fifo.comp:2: error: '#include' : could not read fifo: not a regular file"},
        {{"dir.comp"}, "dir.comp:2: error: '#include' : could not read adir: Is a directory"},
        {{"/dev/zero"}, "/dev/zero: error: cannot read the file: not a regular file"},
        {{"fifo"}, "fifo: error: cannot read the file: not a regular file"},
        {{"adir"}, "adir: error: cannot read the file: Is a directory"},
        {{"plain.comp", "--buffer", "0=@/dev/urandom"},
         "/dev/urandom: error: cannot read the file for binding 0: not a regular file"},
        {{"plain.comp", "--buffer", "0=@fifo"},
         "fifo: error: cannot read the file for binding 0: not a regular file"},
        {{"plain.comp", "--buffer", "0=@adir"},
         "adir: error: cannot read the file for binding 0: Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        EXPECT_EQ(inspect(c.arguments, noDisplay), std::optional<int>(1)) << said();
        EXPECT_NE(said().find(c.said), std::string::npos) << said();
    }
    // A buffer given for a binding the shader lacks is a usage error that names the bindings
    // there are, as --set and --constant name what they miss.
    EXPECT_EQ(inspect({"plain.comp", "--buffer", "3=zeros"}, noDisplay), std::optional<int>(2));
    EXPECT_NE(said().find("--buffer 3: the shader has no storage buffer at that binding (it has "
                          "0)"),
              std::string::npos)
        << said();
    EXPECT_EQ(inspect({"plain.comp", "--buffer-size", "1=64"}, noDisplay), std::optional<int>(2));
    EXPECT_NE(said().find("--buffer-size 1: the shader has no storage buffer"), std::string::npos)
        << said();
}

// A value that does not fit what it sets is a usage error naming it (exit 2), never wrapped
// into another value or taken as a float's bits: a local size of 1,069,547,520 is not run.
TEST_F(InspectRun, ValuesThatDoNotFitAreRefused) {
    const struct {
        std::vector<std::string> arguments;
        std::string said;
    } cases[] = {
        {{"uniformStride.comp", "--set", "stride=99999999999"},
         "--set stride=99999999999: 99999999999 does not fit a 32-bit unsigned integer"},
        {{"specTile.comp", "--constant", "0=4294967297"},
         "--constant 0=4294967297: 4294967297 does not fit a 32-bit unsigned integer"},
        {{"specTile.comp", "--constant", "0=1.5"},
         "--constant 0=1.5: 1.5 is a float, and the value is a 32-bit unsigned integer"},
        {{"specTile.comp", "--constant", "0=010"}, "--constant '0=010': ID=VALUE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        EXPECT_EQ(inspect(c.arguments, noDisplay), std::optional<int>(2)) << said();
        EXPECT_NE(said().find("bank-conflicts: " + c.said), std::string::npos) << said();
    }
}

// A group no driver runs, or shared memory past the driver's, is refused before the run with a
// line naming the size and the limit (exit 1): a local size of 0 or past 1,024 invocations, set
// in the shader or through --constant, and a shared array past GL's limit.
TEST_F(InspectRun, ImpossibleSizesAreRefused) {
    const auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(folder / name) << text;
    };
    write("sized.comp", "#version 450\nlayout(local_size_x_id = 0) in;\nshared float s[64];\n"
                        "void main() { s[gl_LocalInvocationIndex % 64u] = 1.0; }\n");
    write("huge.comp", "#version 450\nlayout(local_size_x = 32) in;\nshared float s[1048576];\n"
                       "void main() { s[gl_LocalInvocationIndex] = 1.0; }\n");
    const struct {
        std::vector<std::string> arguments;
        std::string said;
    } cases[] = {
        {{"sized.comp", "--constant", "0=0"}, "sized.comp: error: a work group of 0 × 1 × 1"},
        {{"sized.comp", "--constant", "0=2048"},
         "sized.comp: error: a work group of 2048 × 1 × 1 invocations, which the driver does not "
         "run"},
        {{"huge.comp"}, "huge.comp: error: 4194304 bytes of shared memory, more than the driver's"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        EXPECT_EQ(inspect(c.arguments, noDisplay), std::optional<int>(1)) << said();
        EXPECT_NE(said().find(c.said), std::string::npos) << said();
    }
    EXPECT_EQ(inspect({"sized.comp", "--constant", "0=64"}, noDisplay), std::optional<int>(0))
        << said();
}

// A report never takes the place of a source: --sarif naming a file the shader includes, --csv
// naming a link to the shader, and --csv and --json naming one file are refused as usage errors
// (exit 2, naming both), each file left as it was; also when the shader does not compile.
TEST_F(InspectRun, AnOutputNamingAnInputIsRefused) {
    std::ofstream(folder / "tile.h") << "#define TILE_WIDTH 32\n";
    std::ofstream(folder / "uses.comp") << "#version 450\n#include \"tile.h\"\n"
                                        << fileText((folder / "transpose.comp").string());
    std::filesystem::create_symlink("transpose.comp", folder / "link.comp");
    const std::string header = fileText((folder / "tile.h").string());
    const std::string shader = fileText((folder / "transpose.comp").string());
    const struct {
        std::vector<std::string> arguments;
        std::string said;
    } cases[] = {
        {{"uses.comp", "--sarif", "tile.h"}, "--sarif 'tile.h' is the included file"},
        {{"transpose.comp", "-D", "TILE_WIDTH=32", "--csv", "link.comp"},
         "--csv 'link.comp' is the shader 'transpose.comp'"},
        {{"transpose.comp", "-D", "TILE_WIDTH=32", "--csv", "r.out", "--json", "r.out"},
         "--json 'r.out' is also --csv 'r.out'"},
        {{"transpose.comp", "--sarif", "transpose.comp"},
         "--sarif 'transpose.comp' is the shader 'transpose.comp'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        EXPECT_EQ(inspect(c.arguments, noDisplay), std::optional<int>(2));
        EXPECT_NE(said().find("bank-conflicts: " + c.said), std::string::npos) << said();
    }
    EXPECT_EQ(fileText((folder / "tile.h").string()), header);
    EXPECT_EQ(fileText((folder / "transpose.comp").string()), shader);
    EXPECT_FALSE(std::filesystem::exists(folder / "r.out"));
}

// A run that would take hours (a quarter of a million groups, each lane at the loop budget) is
// stopped at the time limit, and a driver that dies under the shader (here told to, by a signal
// to the run's own process) costs one line; either way exit 1 and nothing of the run is reported.
TEST_F(InspectRun, TheRunIsStoppedOrLostWithOneLine) {
    const std::vector<std::string> hours{"endless.comp", "--groups", "65535,4"};
    std::vector<std::string> limited = hours;
    limited.insert(limited.end(), {"--timeout", "2"});
    EXPECT_EQ(inspect(limited, noDisplay), std::optional<int>(1));
    EXPECT_EQ(said(), "ERR: endless.comp was still running after 2 s (--timeout): stopped, "
                      "nothing of it is reported\n");
    EXPECT_EQ(run->standardOutput(), "");

    std::vector<std::string> all{"inspect"};
    all.insert(all.end(), hours.begin(), hours.end());
    // Under AddressSanitizer the signal must stay a signal, as it is for a user, rather than the
    // sanitizer's report and exit.
    const char* given = std::getenv("ASAN_OPTIONS");
    const std::string before = given != nullptr ? given : "";
    setenv("ASAN_OPTIONS", (before + (before.empty() ? "" : ":") + "handle_segv=0").c_str(), 1);
    run.emplace(folder.string(), noDisplay, Input::Closed, all);
    if (given != nullptr) {
        setenv("ASAN_OPTIONS", before.c_str(), 1);
    } else {
        unsetenv("ASAN_OPTIONS");
    }
    const pid_t child = firstChildOf(run->pid());
    ASSERT_GT(child, 0);
    ::kill(child, SIGSEGV);
    EXPECT_EQ(run->waitForExit(inspectTimeout), std::optional<int>(1));
    EXPECT_EQ(said(), "ERR: the GL driver died running endless.comp (SIGSEGV): nothing of it is "
                      "reported\n");
}

// The run's child of a command stopped by SIGTERM, SIGINT or SIGHUP is ended with it, and the
// command exits as the signal would have ended it (128 + the signal); one killed by SIGKILL,
// which it cannot see, leaves no child running either. A child killed from outside is not blamed
// on the driver.
TEST_F(InspectRun, AStoppedInspectionLeavesNoRunBehind) {
    const std::vector<std::string> hours{"endless.comp", "--groups", "512,512", "--timeout", "600"};
    const auto gone = [](pid_t pid) {
        for (int tries = 0; tries < 200; ++tries) {
            std::ifstream status("/proc/" + std::to_string(pid) + "/status");
            std::string line;
            bool zombie = false;
            while (std::getline(status, line)) {
                zombie = zombie || line.rfind("State:\tZ", 0) == 0;
            }
            if (!status.is_open() || zombie) {
                return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    };
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(signal);
        std::vector<std::string> all{"inspect"};
        all.insert(all.end(), hours.begin(), hours.end());
        run.emplace(folder.string(), noDisplay, Input::Closed, all);
        const pid_t child = firstChildOf(run->pid());
        ASSERT_GT(child, 0);
        ::kill(run->pid(), signal);
        const auto code = run->waitForExit(inspectTimeout);
        if (signal != SIGKILL) {
            EXPECT_EQ(code, std::optional<int>(128 + signal));
        }
        EXPECT_TRUE(gone(child)) << "the run's child " << child << " is still running";
    }

    run.emplace(folder.string(), noDisplay, Input::Closed,
                std::vector<std::string>{"inspect", "endless.comp", "--groups", "512,512"});
    const pid_t child = firstChildOf(run->pid());
    ASSERT_GT(child, 0);
    ::kill(child, SIGKILL);
    EXPECT_EQ(run->waitForExit(inspectTimeout), std::optional<int>(1));
    EXPECT_EQ(said(), "ERR: the run of endless.comp was ended from outside (SIGKILL): nothing of "
                      "it is reported\n");
}

} // namespace
} // namespace tessel::e2e
