#include "ProgramRun.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <regex>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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

// What a terminal shows of the text written to it: a carriage return goes back to the line's
// start, ESC [ K erases to its end, and later text overwrites earlier text.
std::vector<std::string> terminalLines(const std::string& text) {
    std::vector<std::string> lines{""};
    std::size_t column = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string& line = lines.back();
        if (text[i] == '\r') {
            column = 0;
        } else if (text[i] == '\n') {
            lines.emplace_back();
            column = 0;
        } else if (text.compare(i, 3, "\033[K") == 0) {
            line.resize(std::min(line.size(), column));
            i += 2;
        } else {
            if (column < line.size()) {
                line[column] = text[i];
            } else {
                line.push_back(text[i]);
            }
            ++column;
        }
    }
    return lines;
}

// The program with standard output and standard error on one terminal, as a user starts it from
// a console; what the terminal received, and the exit code. The program is ended by its PID on
// every path.
struct TerminalRun {
    std::string text;
    std::optional<int> code;
};

TerminalRun runOnTerminal(const std::string& folder, const std::vector<std::string>& arguments,
                          std::chrono::milliseconds timeout, unsigned short columns = 0) {
    TerminalRun result;
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return result;
    }
    if (columns > 0) {
        winsize size{};
        size.ws_col = columns;
        size.ws_row = 24;
        ioctl(master, TIOCSWINSZ, &size);
    }
    const std::string slave = ptsname(master);
    std::vector<char*> argv{const_cast<char*>(TESSEL_PROGRAM)};
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        setsid();
        const int terminal = open(slave.c_str(), O_RDWR);
        if (terminal < 0 || chdir(folder.c_str()) != 0) {
            _exit(127);
        }
        dup2(terminal, 0);
        dup2(terminal, 1);
        dup2(terminal, 2);
        execv(TESSEL_PROGRAM, argv.data());
        _exit(127);
    }
    struct Reaper {
        pid_t pid;
        int master;
        bool reaped = false;
        ~Reaper() {
            if (pid > 0 && !reaped) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
            close(master);
        }
    } reaper{child, master};
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd ready{master, POLLIN, 0};
        if (poll(&ready, 1, 100) > 0) {
            char chunk[4096];
            const ssize_t got = read(master, chunk, sizeof chunk);
            if (got > 0) {
                result.text.append(chunk, static_cast<std::size_t>(got));
                continue;
            }
        }
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            reaper.reaped = true;
            result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            // What the program wrote last may still wait in the terminal.
            char chunk[4096];
            ssize_t got = 0;
            while (poll(&ready, 1, 0) > 0 && (got = read(master, chunk, sizeof chunk)) > 0) {
                result.text.append(chunk, static_cast<std::size_t>(got));
            }
            break;
        }
    }
    return result;
}

// A bash script run in the folder with the program's path in $P, its standard output and error
// captured; the whole process group is ended on every path.
struct ShellRun {
    std::optional<int> code;
    std::string out;
    std::string err;
};

ShellRun runShell(const std::string& folder, const std::string& script,
                  std::chrono::milliseconds timeout) {
    ShellRun result;
    const std::string out = folder + "/shell.out";
    const std::string err = folder + "/shell.err";
    const pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        if (chdir(folder.c_str()) != 0) {
            _exit(127);
        }
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int n = open("/dev/null", O_RDONLY);
        dup2(n, 0);
        dup2(o, 1);
        dup2(e, 2);
        setenv("P", TESSEL_PROGRAM, 1);
        execl("/bin/bash", "bash", "-c", script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    setpgid(child, child);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(child, &status, WNOHANG) == child) {
            result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    if (!result.code) {
        kill(-child, SIGKILL);
        waitpid(child, &status, 0);
    }
    result.out = fileText(out);
    result.err = fileText(err);
    return result;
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
                             std::chrono::milliseconds timeout = sweepTimeout,
                             const std::string& display = "") {
        run.emplace(folder, display, Input::Closed, arguments);
        return run->waitForExit(timeout);
    }
    std::filesystem::path path(const std::string& name) const {
        return std::filesystem::path(folder) / name;
    }
    std::string folder;
    std::optional<ProgramRun> run;
};

// Two kernels, strides 0 to 3: one row per distinct program in the table, the CSV and the JSON
// (the reduction, which the stride does not reach, once; the N-body kernel at each stride), with
// the recorded degree equal to the predicted one and positive times.
TEST_F(SweepRun, SmallSweepWritesAgreeingRows) {
    const auto code = sweep({"sweep", "--kernel", "computeReduceConsecutiveElements", "--kernel",
                             "computeNBodyDynamic", "--stride", "0:3", "--runs", "3", "--csv",
                             "rows.csv", "--json", "rows.json"});
    ASSERT_TRUE(code.has_value());
    ASSERT_EQ(*code, 0) << run->standardError();
    // llvmpipe's times are not a GPU's: said once.
    const std::string said = run->standardError();
    const std::size_t warned = said.find("WAR: software renderer: timings do not show "
                                         "shared-memory bank conflicts (llvmpipe");
    EXPECT_NE(warned, std::string::npos) << said;
    EXPECT_EQ(said.find("software renderer", said.find('\n', warned)), std::string::npos) << said;

    const auto json = nlohmann::json::parse(fileText(path("rows.json")));
    ASSERT_EQ(json.size(), 5u);
    const std::vector<std::string> lines = csvLines(fileText(path("rows.csv")));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "kernel,base,stride,shared_size,local_size,banks,predicted_degree,"
                        "recorded_degree,runs,median_ms,min_ms,max_ms,reference_median_ms,ratio,"
                        "cycles_per_load,renderer,groups,mean_passes,ratio_low,ratio_high,"
                        "reference_cycles_per_load,driver,gl_version,program_version,expression,"
                        "width,element_bits,access,wave,min_passes");
    for (std::size_t i = 0; i < json.size(); ++i) {
        const auto& row = json[i];
        SCOPED_TRACE(lines[i + 1]);
        EXPECT_EQ(row["kernel"],
                  i < 1 ? "computeReduceConsecutiveElements" : "computeNBodyDynamic");
        EXPECT_EQ(row["stride"], i < 1 ? 0 : static_cast<int>(i - 1));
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
    // Stride 2 on 16 banks: threads t and t + 8 meet on one bank.
    EXPECT_EQ(json[3]["predicted_degree"], 2);
    // Standard output: the table's header and one line a row; standard error the progress.
    const std::string out = run->standardOutput();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 6);
    EXPECT_EQ(out.rfind("kernel ", 0), 0u) << out;
    EXPECT_NE(run->standardError().find("5/5 computeNBodyDynamic base 0 stride 3"),
              std::string::npos)
        << run->standardError();
}

// With no display at all, on EGL's context alone, the GPU timer measures the dispatches: the
// sweep, which refuses a timer that reads nothing where the wall clock sees the dispatches take
// time, writes its row, as it did not on a surfaceless context without a framebuffer.
TEST_F(SweepRun, NoDisplayStillTimesTheDispatches) {
    const auto code = sweep({"sweep", "--kernel", "computeNBodyDynamic", "--stride", "1", "--runs",
                             "10", "--precision", "0", "--json", "rows.json"},
                            sweepTimeout, noDisplay);
    ASSERT_TRUE(code.has_value());
    ASSERT_EQ(*code, 0) << run->standardError();
    EXPECT_EQ(run->standardError().find("ERR:"), std::string::npos) << run->standardError();
    const auto json = nlohmann::json::parse(fileText(path("rows.json")));
    ASSERT_EQ(json.size(), 1u);
    EXPECT_GT(json[0]["median_ms"].get<double>(), 0.0);
    EXPECT_GT(json[0]["reference_median_ms"].get<double>(), 0.0);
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

// A typed index on 32 banks, the CSV on standard output: a tile's column read is 32-way in the
// model and in the words the kernel recorded, padded to 33 words it is 1-way, in both custom
// kernels; the padded one with no display at all, on a context of EGL's alone.
TEST_F(SweepRun, TypedIndexOnThirtyTwoBanks) {
    const struct {
        const char* expression;
        const char* degree;
        std::string display;
    } cases[] = {{"x * 32 + y", "32", ""}, {"x * 33 + y", "1", noDisplay}};
    for (const auto& [expression, degree, display] : cases) {
        SCOPED_TRACE(expression);
        const auto code =
            sweep({"sweep", "--expr", expression, "--banks", "32", "--runs", "3", "--csv",
                   "--kernel", "computeCustomAccess", "--kernel", "computeCustomAccessBuffer"},
                  sweepTimeout, display);
        ASSERT_TRUE(code.has_value());
        ASSERT_EQ(*code, 0) << run->standardError();
        const std::vector<std::string> lines = csvLines(run->standardOutput());
        ASSERT_EQ(lines.size(), 3u) << run->standardOutput();
        EXPECT_EQ(lines[0].rfind("kernel,base,stride,", 0), 0u) << lines[0];
        for (std::size_t row = 1; row < lines.size(); ++row) {
            const auto fields = leadingFields(lines[row], 8);
            EXPECT_EQ(fields[0], row == 1 ? "computeCustomAccess" : "computeCustomAccessBuffer");
            // The buffer has no banks: its row gives no degree.
            EXPECT_EQ(fields[6], row == 1 ? degree : "") << lines[row];
            EXPECT_EQ(fields[7], row == 1 ? degree : "") << lines[row];
            const std::string end =
                "," + std::string(expression) + ",32,32,load,32," + (row == 1 ? "1" : "");
            EXPECT_EQ(lines[row].compare(lines[row].size() - end.size(), end.size(), end), 0)
                << lines[row];
        }
    }
}

// Vector elements, stores, atomics and waves of 64 lanes: every row's recorded degree equals the
// predicted one, and the degree, the passes and the fewest passes are those worked out by hand.
TEST_F(SweepRun, ElementsAccessesAndWavesHaveTheirFigures) {
    const struct {
        std::vector<std::string> arguments;
        int degree;
        int passes;
        int fewest;
    } cases[] = {
        {{"--expr", "tid", "--banks", "32", "--element", "128", "--wave", "32"}, 1, 4, 4},
        {{"--expr", "tid * 2", "--banks", "32", "--element", "128", "--wave", "32"}, 2, 8, 4},
        {{"--expr", "tid", "--banks", "32", "--element", "64", "--wave", "32"}, 1, 2, 2},
        {{"--expr", "tid * 2", "--banks", "32", "--element", "64", "--wave", "32"}, 2, 4, 2},
        {{"--expr", "tid * 2", "--banks", "32", "--element", "32", "--wave", "64"}, 2, 4, 2},
        {{"--expr", "0", "--banks", "32", "--access", "load", "--wave", "32"}, 1, 1, 1},
        {{"--expr", "0", "--banks", "32", "--access", "store", "--wave", "32"}, 1, 1, 1},
        {{"--expr", "0", "--banks", "32", "--access", "atomic", "--wave", "32"}, 32, 32, 1},
        {{"--expr", "tid % 16", "--banks", "32", "--access", "load", "--wave", "32"}, 1, 1, 1},
        {{"--expr", "tid % 16", "--banks", "32", "--access", "atomic", "--wave", "32"}, 2, 2, 1},
        {{"--expr", "x * 32 + y", "--width", "32", "--banks", "32", "--access", "store", "--wave",
          "32"},
         32,
         32,
         1},
        {{"--expr", "x * 33 + y", "--width", "32", "--banks", "32", "--access", "store", "--wave",
          "32"},
         1,
         1,
         1},
        {{"--expr", "tid", "--banks", "16", "--wave", "32"}, 1, 2, 2},
        {{"--expr", "tid * 2", "--banks", "16", "--wave", "32"}, 2, 4, 2},
        {{"--expr", "tid", "--banks", "16", "--element", "128"}, 1, 4, 4},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"sweep", "--runs", "3", "--json", "-"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        std::string said;
        for (const std::string& a : c.arguments) {
            said += a + " ";
        }
        SCOPED_TRACE(said);
        const auto code = sweep(arguments);
        ASSERT_TRUE(code.has_value());
        ASSERT_EQ(*code, 0) << run->standardError();
        const auto rows = nlohmann::json::parse(run->standardOutput());
        ASSERT_EQ(rows.size(), 1u);
        const auto& row = rows[0];
        EXPECT_EQ(row["predicted_degree"], c.degree);
        EXPECT_EQ(row["recorded_degree"], c.degree);
        EXPECT_EQ(row["mean_passes"], static_cast<double>(c.passes));
        EXPECT_EQ(row["min_passes"], static_cast<double>(c.fewest));
        const auto given = [&c](const char* option, const std::string& otherwise) {
            const auto at = std::find(c.arguments.begin(), c.arguments.end(), option);
            return at == c.arguments.end() ? otherwise : *(at + 1);
        };
        EXPECT_EQ(std::to_string(row["element_bits"].get<int>()), given("--element", "32"));
        EXPECT_EQ(row["access"], given("--access", "load"));
        EXPECT_EQ(std::to_string(row["wave"].get<int>()), given("--wave", given("--banks", "")));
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
        {{"sweep", "--expr", "tid / 0"}, "--expr 'tid / 0': thread 0 divides by zero"},
        {{"sweep", "--expr", "tid +"},
         "--expr 'tid +': column 6: an operand is missing at the end"},
    };
    for (const auto& [arguments, named] : cases) {
        ProgramRun usage(folder, ":4242", Input::Closed, arguments);
        const auto code = usage.waitForExit(30s);
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(*code, 2);
        const std::string err = usage.standardError();
        EXPECT_NE(err.find(named), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(err.find("GLFW"), std::string::npos) << err;
    }
    ProgramRun version(folder, ":4242", Input::Closed, {"--version"});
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

// A kernel whose loads disagree with the model (here: made to read as at stride 1 whatever the
// stride) gives a warning naming the combination, the degrees and the first load that differs,
// and exit code 3, after all rows are written; a combination where they agree gives none.
TEST_F(SweepRun, ADisagreementIsWarnedAndEndsWithThree) {
    const auto file = path("shader/computeNBodyDynamic.glsl");
    std::string text = fileText(file);
    const std::string first = "uint(BASE_INDEX) + uint(STRIDE) * gl_LocalInvocationID.x";
    const auto at = text.find(first);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, first.size(), "gl_LocalInvocationID.x");
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    const auto code = sweep({"sweep", "--kernel", "computeNBodyDynamic", "--stride", "1:16:15",
                             "--runs", "1", "--csv", "rows.csv"});
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 3) << run->standardError();
    EXPECT_NE(run->standardError().find("WAR: computeNBodyDynamic base 0 stride 16: the model "
                                        "predicts degree 16, the kernel's recorded addresses "
                                        "give 1; they first differ at lane 1, load 1\n"),
              std::string::npos)
        << run->standardError();
    EXPECT_EQ(run->standardError().find("WAR: computeNBodyDynamic base 0 stride 1:"),
              std::string::npos)
        << run->standardError();
    EXPECT_EQ(csvLines(fileText(path("rows.csv"))).size(), 3u);
}

// Streams a shell may hand the program: a closed standard output is held open on /dev/null (the
// X connection would otherwise take its number and the table go into it), a reader that goes
// away ends the sweep as it ends a filter (exit 141, no error), a full disk under --help or
// --version is an error with its reason.
TEST_F(SweepRun, ClosedFullAndVanishingStandardOutput) {
    const struct {
        const char* script;
        int code;
        const char* errorText;
    } cases[] = {
        {"\"$P\" sweep --kernel computeNBodyDynamic --runs 2 >&-", 0, ""},
        {"\"$P\" sweep --kernel computeNBodyDynamic --stride 0:40 --runs 2 | true; "
         "exit ${PIPESTATUS[0]}",
         141, ""},
        {"\"$P\" --help >/dev/full", 1, "could not write standard output: No space left"},
        {"\"$P\" --version >/dev/full", 1, "could not write standard output: No space left"},
    };
    for (const auto& c : cases) {
        const ShellRun shell = runShell(folder, c.script, sweepTimeout);
        ASSERT_TRUE(shell.code.has_value()) << c.script;
        EXPECT_EQ(*shell.code, c.code) << c.script << "\n" << shell.err;
        EXPECT_EQ(shell.err.find("ERR:"), std::string::npos) << c.script << "\n" << shell.err;
        EXPECT_NE(shell.err.find(c.errorText), std::string::npos) << c.script << "\n" << shell.err;
    }
}

// The window started with standard output and error closed draws and closes as usual, exit 0.
TEST_F(SweepRun, WindowWithClosedStreamsClosesAsAUserCloses) {
    const std::string close =
        (std::filesystem::path(TESSEL_PROGRAM).parent_path() / "tools" / "tessel-close-window")
            .string();
    const ShellRun shell = runShell(
        folder,
        "\"$P\" >&- 2>&- & pid=$!\n"
        "w=$(timeout 60 xdotool search --sync --onlyvisible --pid $pid --name 'bank conflicts' "
        "| head -n1)\n"
        "[ -n \"$w\" ] || { kill -9 $pid; exit 90; }\n"
        "sleep 1\n'" +
            close + "' \"$w\"\nwait $pid",
        sweepTimeout);
    ASSERT_TRUE(shell.code.has_value()) << shell.err;
    EXPECT_EQ(*shell.code, 0) << shell.err;
}

// A kernel that base and stride do not reach is one program whatever they are: it gets one row,
// and a line says how many combinations it stands for; the kernel they reach gets its rows.
TEST_F(SweepRun, OneRowPerDistinctProgram) {
    const auto code =
        sweep({"sweep", "--kernel", "computeNBodyBufferBroadcast", "--kernel",
               "computeNBodyDynamic", "--stride", "0:3", "--runs", "2", "--csv", "rows.csv"});
    ASSERT_TRUE(code.has_value());
    ASSERT_EQ(*code, 0) << run->standardError();
    const std::vector<std::string> lines = csvLines(fileText(path("rows.csv")));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[1].rfind("computeNBodyBufferBroadcast,", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("computeNBodyDynamic,0,0,", 0), 0u) << lines[2];
    EXPECT_NE(run->standardError().find("INF: computeNBodyBufferBroadcast: base and stride do not "
                                        "reach it; one row stands for its 4 combinations"),
              std::string::npos)
        << run->standardError();
    EXPECT_EQ(run->standardError().find("INF: computeNBodyDynamic"), std::string::npos);

    // A typed index reaches its program through the names it reads alone.
    const struct {
        const char* index;
        std::size_t rows;
        const char* said;
    } indexes[] = {
        {"tid", 1, "the index does not read base, stride or width; one row stands for its 6"},
        {"tid + base", 3, "the index does not read stride or width; 3 rows stand for its 6"},
    };
    for (const auto& c : indexes) {
        const auto custom =
            sweep({"sweep", "--kernel", "computeCustomAccess", "--expr", c.index, "--base", "0,1,2",
                   "--stride", "1,5", "--runs", "2", "--csv", "custom.csv"});
        ASSERT_TRUE(custom.has_value());
        ASSERT_EQ(*custom, 0) << run->standardError();
        EXPECT_EQ(csvLines(fileText(path("custom.csv"))).size(), c.rows + 1) << c.index;
        EXPECT_NE(run->standardError().find(std::string("INF: computeCustomAccess: ") + c.said),
                  std::string::npos)
            << run->standardError();
        std::filesystem::remove(path("custom.csv"));
    }
}

// Powers and lists run their values in their order: strides 1 to 64 by powers of two, then a
// list as given; a malformed list ends before any GL work with code 2, naming it.
TEST_F(SweepRun, PowersAndListsInTheirOrder) {
    const struct {
        const char* strides;
        std::vector<std::string> rows;
    } cases[] = {
        {"1:64:x2", {"1", "2", "4", "8", "16", "32", "64"}},
        {"3,1,2", {"3", "1", "2"}},
    };
    for (const auto& c : cases) {
        const auto code = sweep({"sweep", "--kernel", "computeNBodyDynamic", "--stride", c.strides,
                                 "--banks", "32", "--runs", "1", "--csv", "rows.csv"});
        ASSERT_TRUE(code.has_value());
        ASSERT_EQ(*code, 0) << run->standardError();
        const std::vector<std::string> lines = csvLines(fileText(path("rows.csv")));
        ASSERT_EQ(lines.size(), c.rows.size() + 1) << c.strides;
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(leadingFields(lines[i + 1], 3)[2], c.rows[i]) << c.strides;
        }
    }
    const auto code = sweep({"sweep", "--stride", "1,,2"});
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 2);
    EXPECT_NE(run->standardError().find("bad range '1,,2' for --stride"), std::string::npos)
        << run->standardError();
}

// --json - writes the JSON array to standard output in place of the table, whole.
TEST_F(SweepRun, JsonOnStandardOutput) {
    const auto code = sweep({"sweep", "--kernel", "computeNBodyDynamic", "--stride", "1:2",
                             "--runs", "2", "--json", "-"});
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0) << run->standardError();
    const auto rows = nlohmann::json::parse(run->standardOutput(), nullptr, false);
    ASSERT_TRUE(rows.is_array()) << run->standardOutput();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1]["stride"], 2);
}

// A display lost while a sweep runs ends it at once, between two dispatches, with the report:
// not after every remaining row.
TEST_F(SweepRun, ALostDisplayEndsTheSweepAtOnce) {
    OwnXServer server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    run.emplace(folder, server.name(), Input::Closed,
                std::vector<std::string>{"sweep", "--kernel", "computeNBodyDynamic", "--stride",
                                         "0:5000", "--runs", "20", "--csv", "rows.csv"});
    ASSERT_TRUE(
        waitUntil([&] { return csvLines(fileText(path("rows.csv"))).size() >= 2; }, sweepTimeout))
        << run->standardError();
    server.stop();
    const auto code = run->waitForExit(sweepTimeout);
    ASSERT_TRUE(code.has_value()) << "the sweep did not end";
    EXPECT_EQ(*code, 1);
    EXPECT_NE(run->standardError().find("ERR: lost the connection to the display"),
              std::string::npos)
        << run->standardError();
    EXPECT_LT(csvLines(fileText(path("rows.csv"))).size(), 5000u);
}

// Ctrl+C stops after the combination at hand; the files hold every row done, complete.
TEST_F(SweepRun, InterruptKeepsCompleteFiles) {
    run.emplace(folder, "", Input::Closed,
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

// One row can take an hour: Ctrl+C is heard between its dispatches, the row is dropped and the
// rows before it stay complete.
TEST_F(SweepRun, InterruptStopsALongRow) {
    run.emplace(folder, "", Input::Closed,
                std::vector<std::string>{"sweep", "--kernel", "computeNBodyDynamic", "--runs",
                                         "100000", "--precision", "0", "--csv", "long.csv",
                                         "--json", "long.json"});
    ASSERT_TRUE(waitUntil(
        [&] { return run->standardError().find("1/1 computeNBodyDynamic") != std::string::npos; },
        sweepTimeout))
        << run->standardError();
    // Into the timed dispatches, past the compiles.
    std::this_thread::sleep_for(2s);
    run->signal(SIGINT);
    const auto code = run->waitForExit(60s);
    ASSERT_TRUE(code.has_value()) << "the row went on after Ctrl+C";
    EXPECT_EQ(*code, 130) << run->standardError();
    EXPECT_EQ(csvLines(fileText(path("long.csv"))).size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(fileText(path("long.json"))).size(), 0u);
    EXPECT_NE(run->standardError().find("INF: interrupted after 0 of 1"), std::string::npos);
}

// A table that cannot be written is an error, not a silent success.
TEST_F(SweepRun, StandardOutputThatCannotBeWrittenIsAnError) {
    run.emplace(
        folder, "", Input::Closed,
        std::vector<std::string>{"sweep", "--kernel", "computeNBodyBroadcast", "--runs", "1"},
        "/dev/full");
    const auto code = run->waitForExit(sweepTimeout);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 1) << run->standardError();
    EXPECT_NE(
        run->standardError().find("ERR: could not write standard output: No space left on device"),
        std::string::npos)
        << run->standardError();
}

// Outputs are checked before any GL work: a FIFO would block the open; one path for both files
// would keep only one of them.
TEST_F(SweepRun, RefusesOutputsItCannotWriteBeforeStarting) {
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"sweep", "--csv", "fifo"}, "--csv 'fifo': not a regular file"},
        {{"sweep", "--json", "fifo"}, "--json 'fifo': not a regular file"},
        {{"sweep", "--csv", "same", "--json", "same"}, "--csv and --json name the same file"},
    };
    for (const auto& [arguments, message] : cases) {
        ProgramRun refused(folder, ":4242", Input::Closed, arguments);
        const auto code = refused.waitForExit(30s);
        ASSERT_TRUE(code.has_value()) << message;
        EXPECT_EQ(*code, 2);
        EXPECT_NE(refused.standardError().find(message), std::string::npos)
            << refused.standardError();
    }
    EXPECT_FALSE(std::filesystem::exists(path("same")));
}

// On a terminal the progress line is erased before a row, a warning or an error is written, so
// that each starts a line of its own.
// On a narrow terminal the progress line is cut to its width: a wrapped line would leave its
// first part behind, since erasing goes back to the start of the last line only.
TEST_F(SweepRun, ProgressFitsTheTerminalsWidth) {
    TerminalRun rows = runOnTerminal(
        folder, {"sweep", "--kernel", "computeNBodyDynamic", "--stride", "0:2", "--runs", "2"},
        sweepTimeout, 40);
    ASSERT_EQ(rows.code, 0) << rows.text;
    int progressLines = 0;
    for (std::size_t at = rows.text.find("\r\033[K["); at != std::string::npos;
         at = rows.text.find("\r\033[K[", at + 1)) {
        const std::size_t start = at + 4;
        const std::size_t end = rows.text.find_first_of("\r\n", start);
        EXPECT_LE(end - start, 39u) << rows.text.substr(start, end - start);
        ++progressLines;
    }
    EXPECT_EQ(progressLines, 3) << rows.text;
}

TEST_F(SweepRun, ProgressNeverGluesToWhatFollowsOnATerminal) {
    const std::regex progress(
        R"(\[[#.]{24}\] \d+/\d+ \w+ base -?\d+ stride -?\d+(, \d+:\d\d left)?)");
    TerminalRun rows = runOnTerminal(
        folder, {"sweep", "--kernel", "computeNBodyDynamic", "--stride", "0:2", "--runs", "2"},
        sweepTimeout);
    ASSERT_EQ(rows.code, 0) << rows.text;
    int rowLines = 0;
    for (const std::string& line : terminalLines(rows.text)) {
        // Other lines (the renderer's description) may stand between, each on its own.
        if (line.rfind("computeNBodyDynamic ", 0) == 0) {
            ++rowLines;
        } else if (line.find("computeNBodyDynamic") != std::string::npos ||
                   line.find("kernel ") != std::string::npos) {
            EXPECT_TRUE(line.rfind("kernel ", 0) == 0 || std::regex_match(line, progress))
                << "[" << line << "]";
        }
    }
    EXPECT_EQ(rowLines, 3) << rows.text;

    std::ofstream(path("shader/computeNBodyBroadcast.glsl"), std::ios::app) << "\nnot glsl\n";
    TerminalRun broken = runOnTerminal(folder,
                                       {"sweep", "--kernel", "computeNBodyDynamic", "--kernel",
                                        "computeNBodyBroadcast", "--runs", "1"},
                                       sweepTimeout);
    ASSERT_EQ(broken.code, 1) << broken.text;
    bool reported = false;
    for (const std::string& line : terminalLines(broken.text)) {
        if (line.find("ERR: ") != std::string::npos) {
            EXPECT_EQ(line.rfind("ERR: Error in shader/computeNBodyBroadcast.glsl", 0), 0u)
                << "[" << line << "]";
            reported = true;
        }
    }
    EXPECT_TRUE(reported) << broken.text;
}

// The kernels are read from --shader-dir when the working directory has none; with none
// anywhere, one report names every folder tried.
TEST_F(SweepRun, ReadsTheKernelsFromTheFolderGiven) {
    const std::string empty = (std::filesystem::path(folder) / "elsewhere").string();
    std::filesystem::create_directory(empty);
    ProgramRun given(empty, "", Input::Closed,
                     {"sweep", "--kernel", "computeNBodyBroadcast", "--runs", "1", "--shader-dir",
                      path("shader").string()});
    ASSERT_EQ(given.waitForExit(sweepTimeout), 0) << given.standardError();
    EXPECT_NE(given.standardOutput().find("\ncomputeNBodyBroadcast "), std::string::npos)
        << given.standardOutput();

    ProgramRun none(empty, "", Input::Closed, {"sweep", "--runs", "1", "--shader-dir", "missing"});
    ASSERT_EQ(none.waitForExit(sweepTimeout), 1) << none.standardError();
    const std::string installed = (std::filesystem::path(TESSEL_PROGRAM).parent_path() / ".." /
                                   "share" / "bank-conflicts" / "shader")
                                      .lexically_normal()
                                      .string();
    EXPECT_NE(none.standardError().find(
                  "ERR: could not find the shader files (vertex.glsl and the kernels) in "
                  "missing, shader, " +
                  installed + "\n"),
              std::string::npos)
        << none.standardError();
}

// A shared size that is not a multiple of the bank count moves threads to other banks in later
// loads: the row's mean passes lie above 1 although the first load is conflict-free, and every
// recorded load agrees with the model.
TEST_F(SweepRun, EveryLoadCountsAndAgreesWithTheRecording) {
    const auto code =
        sweep({"sweep", "--kernel", "computeNBodyDynamic", "--shared", "100", "--stride", "1",
               "--banks", "32", "--runs", "5", "--json", "rows.json"});
    ASSERT_TRUE(code.has_value());
    ASSERT_EQ(*code, 0) << run->standardError();
    const auto row = nlohmann::json::parse(fileText(path("rows.json"))).at(0);
    EXPECT_GT(row["mean_passes"].get<double>(), 1.2);
    EXPECT_EQ(row["predicted_degree"], 2);
    EXPECT_EQ(row["recorded_degree"], 2);
    EXPECT_EQ(row["groups"], 1);
    EXPECT_EQ(row["program_version"].get<std::string>().empty(), false);
    // Its reference, the same kernel at base 0 and stride 1, is no more conflict-free than it.
    EXPECT_NE(run->standardError().find("the reference computeNBodyDynamic is not conflict-free "
                                        "at these sizes: 1.28 passes a load on average"),
              std::string::npos)
        << run->standardError();
}

// No work group runs when the local size exceeds the shared size: the row says so with its
// groups of 0 and empty times, and a warning.
TEST_F(SweepRun, NoWorkGroupMeansNoTimes) {
    const auto code = sweep({"sweep", "--kernel", "computeNBodyDynamic", "--shared", "32",
                             "--local", "64", "--runs", "3", "--csv", "rows.csv"});
    ASSERT_TRUE(code.has_value());
    ASSERT_EQ(*code, 0) << run->standardError();
    const std::vector<std::string> lines = csvLines(fileText(path("rows.csv")));
    ASSERT_EQ(lines.size(), 2u);
    const auto fields = leadingFields(lines[1], 15);
    EXPECT_EQ(fields[8], "0");
    // The recording ran a group the timed dispatch never runs: no figure.
    EXPECT_EQ(fields[7], "") << lines[1];
    for (std::size_t i = 9; i < 15; ++i) {
        EXPECT_EQ(fields[i], "") << "column " << i << ": " << lines[1];
    }
    EXPECT_NE(lines[1].find("\",0,"), std::string::npos) << lines[1];
    EXPECT_NE(run->standardError().find("WAR: computeNBodyDynamic base 0 stride 1: no work group "
                                        "runs: shared size 32 is below local size 64"),
              std::string::npos)
        << run->standardError();
}

// A row ends once its ratio stands to the precision asked, after the least number of runs, and
// says how many it took; with precision 0 every row takes all its runs.
TEST_F(SweepRun, RowsEndOnceTheRatioStands) {
    const auto code =
        sweep({"sweep", "--kernel", "computeNBodyBroadcast", "--stride", "0:2", "--shared", "1024",
               "--precision", "0.3", "--min-runs", "4", "--runs", "400", "--json", "rows.json"});
    ASSERT_TRUE(code.has_value());
    ASSERT_EQ(*code, 0) << run->standardError();
    for (const auto& row : nlohmann::json::parse(fileText(path("rows.json")))) {
        const int runs = row["runs"];
        EXPECT_GE(runs, 4);
        if (runs < 400) {
            const double ratio = row["ratio"];
            EXPECT_LE(row["ratio_high"].get<double>() - ratio, 0.3 * ratio) << row;
            EXPECT_LE(ratio - row["ratio_low"].get<double>(), 0.3 * ratio) << row;
        }
    }
    const auto fixed = sweep({"sweep", "--kernel", "computeNBodyBroadcast", "--shared", "1024",
                              "--precision", "0", "--runs", "30", "--json", "fixed.json"});
    ASSERT_EQ(fixed, 0) << run->standardError();
    EXPECT_EQ(nlohmann::json::parse(fileText(path("fixed.json")))[0]["runs"], 30);
}

// The model alone, with no display and no shader files: the model's columns of every row as the
// full sweep gives them (the work group's second wave 2-way here), no time, no recorded degree
// and no renderer.
TEST_F(SweepRun, ModelOnlyNeedsNoDisplayAndGivesTheModelsFigures) {
    const std::vector<std::string> common = {"sweep",   "--expr",  "y * 2 * x", "--banks",
                                             "32",      "--local", "64",        "--width",
                                             "8:32:x2", "--json",  "-"};
    std::vector<std::string> full = common;
    full.insert(full.end(), {"--runs", "3"});
    ASSERT_EQ(sweep(full), std::optional<int>(0)) << run->standardError();
    const auto timed = nlohmann::json::parse(run->standardOutput());

    ASSERT_GT(std::filesystem::remove_all(path("shader")), 0u);
    std::vector<std::string> modelled = common;
    modelled.push_back("--model-only");
    ASSERT_EQ(sweep(modelled, sweepTimeout, noDisplay), std::optional<int>(0))
        << run->standardError();
    const auto model = nlohmann::json::parse(run->standardOutput());
    ASSERT_EQ(model.size(), 3u);
    ASSERT_EQ(timed.size(), model.size());
    for (std::size_t i = 0; i < model.size(); ++i) {
        SCOPED_TRACE(model[i].dump());
        for (const char* column : {"kernel", "width", "predicted_degree", "mean_passes",
                                   "min_passes", "groups", "wave", "expression"}) {
            EXPECT_EQ(model[i][column], timed[i][column]) << column;
        }
        EXPECT_EQ(model[i]["runs"], 0);
        EXPECT_TRUE(model[i]["recorded_degree"].is_null());
        EXPECT_TRUE(model[i]["median_ms"].is_null());
        EXPECT_EQ(model[i]["renderer"], "");
    }
    // Width 32: lanes 32-63 read at stride 2.
    EXPECT_EQ(model[2]["predicted_degree"], 2);
    EXPECT_EQ(run->standardError().find("software renderer"), std::string::npos)
        << run->standardError();
}

} // namespace
} // namespace tessel::e2e
