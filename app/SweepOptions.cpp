#include "app/SweepOptions.h"

#include "experiments/Choices.h"
#include "experiments/IndexExpression.h"
#include "platform/OutputFile.h"
#include "platform/PrintableText.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace tessel {
namespace {

// Every number on the command line is decimal: CLI11 on its own would read "010" as octal and
// "0x10" as hexadecimal. Leading zeros are dropped, as the window's size fields drop them.
const CLI::Validator decimal(
    [](std::string& text) -> std::string {
        const std::size_t digits = text.empty() || text[0] != '-' ? 0 : 1;
        if (text.size() == digits ||
            text.find_first_not_of("0123456789", digits) != std::string::npos) {
            return "'" + text + "' is not a decimal number";
        }
        const std::size_t firstNonZero = text.find_first_not_of('0', digits);
        text.erase(digits, firstNonZero == std::string::npos ? text.size() - digits - 1
                                                             : firstNonZero - digits);
        return "";
    },
    "", "decimal");

// A fraction written in decimal digits with at most one point: no exponent, no hexadecimal.
const CLI::Validator decimalFraction(
    [](std::string& text) -> std::string {
        const std::size_t point = text.find('.');
        const bool digits =
            !text.empty() && text != "." &&
            text.find_first_not_of("0123456789.") == std::string::npos &&
            (point == std::string::npos || text.find('.', point + 1) == std::string::npos);
        return digits ? "" : "'" + text + "' is not a decimal fraction";
    },
    "", "decimal fraction");

// kernels x bases x strides can pass even 64 bits (6 x 2^32 x 2^32): counted in 128.
__extension__ using WideCount = unsigned __int128;

std::string wideText(WideCount value) {
    std::string text;
    do {
        text.insert(text.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    } while (value != 0);
    return text;
}

// The same file named twice, also through another spelling of its path or a link.
// The file a path names once every symbolic link in it is followed, a dangling one included
// (what it points to is the file an open would create), absolute and without dots.
std::filesystem::path resolvedPath(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path p = fs::absolute(path, error);
    // As many links as the system itself follows.
    for (int hops = 0; hops < 40; ++hops) {
        const fs::path folder = fs::weakly_canonical(p.parent_path(), error);
        p = folder / p.filename();
        if (!fs::is_symlink(fs::symlink_status(p, error))) {
            break;
        }
        const fs::path target = fs::read_symlink(p, error);
        if (error) {
            break;
        }
        p = target.is_absolute() ? target : folder / target;
    }
    return p.lexically_normal();
}

bool samePath(const std::string& a, const std::string& b) {
    std::error_code error;
    return std::filesystem::equivalent(a, b, error) || resolvedPath(a) == resolvedPath(b);
}

// Whether the path names the file standard output already writes to (/dev/stdout, or the file
// it was redirected to).
bool isStandardOutput(const std::string& path) {
    struct stat out {};
    struct stat file {};
    return ::fstat(STDOUT_FILENO, &out) == 0 && ::stat(path.c_str(), &file) == 0 &&
           out.st_dev == file.st_dev && out.st_ino == file.st_ino;
}

std::string usageError(const std::string& message) {
    return "bank-conflicts: " + message + " (see bank-conflicts --help)";
}

// A command line refused, with the one line that says why.
Command refused(const std::string& message) {
    Command command;
    command.mode = Command::Mode::UsageError;
    command.text = usageError(message);
    return command;
}

// Why the expression cannot be swept: its parse error, or the first base and stride at which a
// thread of the work group has no value; empty when every row can be built.
std::string expressionProblem(const SweepOptions& o) {
    const IndexExpression::Parse parsed = IndexExpression::parse(o.expression);
    if (!parsed.expression) {
        return parsed.error;
    }
    const bool ranged = o.base.count() > 1 || o.stride.count() > 1 || o.width.count() > 1;
    // A value the index does not read cannot change whether a thread has a value: its first
    // stands for all.
    const IndexExpression::Reads reads = parsed.expression->reads();
    const auto reached = [](const IntRange& range, bool read) {
        std::vector<std::int32_t> values = range.values();
        if (!read && !values.empty()) {
            values.resize(1);
        }
        return values;
    };
    for (const std::int32_t width : reached(o.width, reads.width)) {
        for (const std::int32_t base : reached(o.base, reads.base)) {
            for (const std::int32_t stride : reached(o.stride, reads.stride)) {
                const std::string fault = parsed.expression->firstLaneFault(
                    o.localSize, static_cast<std::uint32_t>(base),
                    static_cast<std::uint32_t>(stride), static_cast<std::uint32_t>(width));
                if (!fault.empty() && !ranged) {
                    return fault;
                }
                if (!fault.empty()) {
                    return "at base " + std::to_string(base) + " stride " + std::to_string(stride) +
                           (o.width.count() > 1 ? " width " + std::to_string(width) : "") + ": " +
                           fault;
                }
            }
        }
    }
    return "";
}

} // namespace

KernelParameters sweepParameters(const SweepOptions& options, std::int32_t base,
                                 std::int32_t stride, std::uint32_t width) {
    KernelParameters p;
    p.baseIndex = base;
    p.stride = stride;
    p.sharedSize = options.sharedSize;
    p.localSize = options.localSize;
    if (!options.expression.empty()) {
        p.expression = IndexExpression::canonicalOf(options.expression);
        p.width = width;
        p.elementBits = options.elementBits;
        p.access = options.access;
    }
    return p;
}

int sweepExitCode(bool disagreement, bool interrupted) {
    if (interrupted) {
        return 130;
    }
    return disagreement ? 3 : 0;
}

Command parseCommandLine(const std::vector<std::string>& arguments) {
    Command command;
    if (arguments.empty()) {
        return command;
    }
    CLI::App app{"See and measure shared-memory bank conflicts. Without arguments it opens the "
                 "window.",
                 "bank-conflicts"};
    app.set_version_flag("--version", std::string("bank-conflicts " TESSEL_VERSION));
    app.require_subcommand(0, 1);
    const std::string shaderDirHelp =
        "read the GLSL files from DIR first; then shader/ under the working directory, then the "
        "installed ../share/bank-conflicts/shader beside the executable";
    app.add_option("--shader-dir", command.shaderFolder, shaderDirHelp)->option_text("DIR");
    CLI::App* sweep = app.add_subcommand(
        "sweep", "Time kernels over ranges of base index and stride without a window and write "
                 "one row per combination.");
    std::vector<std::string> kernels;
    std::string base = "0";
    std::string stride = "1";
    SweepOptions& o = command.sweep;
    std::string kernelList;
    std::string fixedList;
    std::string customList;
    for (const KernelInfo& info : kernelTable) {
        kernelList += (kernelList.empty() ? "" : ", ") + std::string(info.name);
        std::string& list = info.inputs == KernelInputs::Expression ? customList : fixedList;
        list += (list.empty() ? "" : ", ") + std::string(info.name);
    }
    sweep
        ->add_option("--kernel", kernels,
                     "a kernel to time, repeatable (default: " + fixedList + "; with --expr: " +
                         std::string(kernelInfo(Kernel::CustomShared).name) + ")")
        ->option_text("NAME ...");
    sweep
        ->add_option("--expr", o.expression,
                     "time the custom kernels (" + customList +
                         ") reading the word of this index expression: names tid, x, y, base, "
                         "stride, width; 32-bit unsigned arithmetic with * / % + - << >> & ^ | "
                         "~ and parentheses")
        ->option_text("TEXT");
    // The values' names and defaults in the help's own words: CLI11's type and range markers
    // ("UINT:INT in [1 - 1024]") read as noise in a manual page, and the text says the range.
    const auto shown = [](const char* name, auto value) {
        return std::string(name) + "=" + std::to_string(value);
    };
    const auto quiet = [](CLI::Validator validator) { return validator.description(""); };
    std::string width = "32";
    sweep
        ->add_option("--width", width,
                     "row widths of the custom kernels' 2-D block, each 1 to 1024, as --stride")
        ->option_text("W=32");
    sweep
        ->add_option("--base", base,
                     "base indexes: a range A:B:STEP, inclusive, powers A:B:xF (A, A*F, ... up to "
                     "B) or a list A,B,... in its order")
        ->option_text("A[:B[:STEP|:xF]]|A,B,...=0");
    sweep->add_option("--stride", stride, "strides, as --base")
        ->option_text("A[:B[:STEP|:xF]]|A,B,...=1");
    sweep
        ->add_option("--shared", o.sharedSize,
                     "shared-memory size in words, 1 to " + std::to_string(maxSharedSize))
        ->option_text(shown("WORDS", o.sharedSize))
        ->transform(decimal)
        ->check(quiet(CLI::Range(std::int64_t{1}, maxSharedSize)));
    sweep
        ->add_option("--local", o.localSize,
                     "local work-group size, 1 to " + std::to_string(maxLocalSize))
        ->option_text(shown("N", o.localSize))
        ->transform(decimal)
        ->check(quiet(CLI::Range(std::int64_t{1}, maxLocalSize)));
    sweep->add_option("--banks", o.banks, "banks of 4-byte words, 16 or 32")
        ->option_text(shown("B", o.banks))
        ->transform(decimal)
        ->check(quiet(CLI::IsMember({16, 32})));
    sweep
        ->add_option("--element", o.elementBits,
                     "bits of the element each lane of the custom kernels accesses: 32, 64 or "
                     "128 (float, vec2, vec4); the index counts elements")
        ->option_text(shown("BITS", o.elementBits))
        ->transform(decimal)
        ->check(quiet(CLI::IsMember({32, 64, 128})));
    std::string access = accessKindName(o.access);
    sweep
        ->add_option("--access", access,
                     "what the custom kernels do with the element: load, store or atomic (an "
                     "atomic add on a 32-bit uint)")
        ->option_text("KIND=load")
        ->check(quiet(CLI::IsMember({"load", "store", "atomic"})));
    sweep
        ->add_option("--wave", o.wave,
                     "lanes of one request, 16, 32 or 64, served in phases of as many words as "
                     "there are banks (default, or 0: as many lanes as banks)")
        ->option_text("LANES")
        ->transform(decimal)
        ->check(quiet(CLI::IsMember(validWaves())));
    sweep->add_option("--runs", o.runs, "timed pairs per combination at most, 1 to 100000")
        ->option_text(shown("N", o.runs))
        ->transform(decimal)
        ->check(quiet(CLI::Range(1, 100000)));
    sweep
        ->add_option("--precision", o.precision,
                     "end a row once the ratio's 95 % interval lies within +- P of it (a "
                     "fraction, 0 to 1); 0 times every one of --runs")
        ->option_text("P=0.02")
        ->transform(decimalFraction)
        ->check(quiet(CLI::Range(0.0, 1.0)));
    sweep->add_option("--min-runs", o.minRuns, "timed pairs a row takes before it may end early")
        ->option_text(shown("N", o.minRuns))
        ->transform(decimal)
        ->check(quiet(CLI::Range(1, 100000)));
    sweep
        ->add_option("--csv", o.csvPath,
                     "write the rows as CSV (RFC 4180) to FILE; without FILE, or with -, to "
                     "standard output in place of the table")
        ->option_text("[FILE]")
        ->expected(0, 1)
        ->default_str("-");
    sweep
        ->add_option("--json", o.jsonPath,
                     "write the rows as a JSON array to FILE; with -, to standard output in "
                     "place of the table")
        ->option_text("FILE");
    sweep->add_flag("--model-only", o.modelOnly,
                    "the model's figures alone: no GL, nothing compiled, timed or recorded");
    // --shader-dir after "sweep" is the program's own, listed once.
    sweep->fallthrough();
    CLI::App* inspect = addInspectCommand(app, command.inspect);
    // The window on a shader of the user's own, with the inspection's inputs.
    app.add_option("SHADER", command.windowShader.options.path,
                   "a compute shader (GLSL or SPIR-V) to open in the window, with its sites' bank "
                   "conflicts by source line");
    addInspectInputs(app, command.windowShader);

    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        command.mode = Command::Mode::Help;
        // The sweep's options too: the manual page is made from this text.
        command.text = app.help("", CLI::AppFormatMode::All);
        return command;
    } catch (const CLI::CallForVersion&) {
        command.mode = Command::Mode::Version;
        command.text = "bank-conflicts " TESSEL_VERSION;
        return command;
    } catch (const CLI::ParseError& e) {
        return refused(e.what());
    }
    if (*inspect) {
        command.mode = Command::Mode::Inspect;
        const std::string problem = finishInspectCommand(*inspect, command.inspect);
        return problem.empty() ? command : refused(problem);
    }
    // A word past the sweep's options, or one that names neither a command nor a file, is no
    // shader to open.
    if (const std::string& shader = command.windowShader.options.path; !shader.empty()) {
        std::error_code error;
        if (*sweep) {
            return refused("The following argument was not expected: " + shader);
        }
        if (!std::filesystem::is_regular_file(shader, error)) {
            return refused("'" + shader + "' is no command (sweep, inspect) and no file to open");
        }
    }
    // The inspection's inputs belong to a shader opened in the window, and to nothing else.
    for (const CLI::Option* input : app.get_options()) {
        const std::string name = input->get_name();
        if (input->count() > 0 && input->get_positional() == false && name != "--shader-dir" &&
            name != "--help" && name != "--version" &&
            (command.windowShader.options.path.empty() || *sweep)) {
            return refused(name + " needs a shader to open: bank-conflicts FILE.comp " + name +
                           " ...");
        }
    }
    if (!*sweep) {
        if (!command.windowShader.options.path.empty()) {
            const std::string problem = finishInspectInputs(command.windowShader);
            if (!problem.empty()) {
                return refused(problem);
            }
        }
        return command;
    }
    command.mode = Command::Mode::Sweep;
    o.shaderFolder = command.shaderFolder;
    for (const auto& [name, text, range] :
         {std::tuple<const char*, std::string, IntRange*>{"--base", base, &o.base},
          std::tuple<const char*, std::string, IntRange*>{"--stride", stride, &o.stride},
          std::tuple<const char*, std::string, IntRange*>{"--width", width, &o.width}}) {
        const RangeParse parsed = parseRange(text);
        if (!parsed.range) {
            return refused(std::string("bad range '") + text + "' for " + name + ": " +
                           parsed.error);
        }
        *range = *parsed.range;
    }
    if (o.width.lowest() < 1 || o.width.highest() > maxLocalSize) {
        return refused("--width " + width + ": each width must be 1 to " +
                       std::to_string(maxLocalSize));
    }
    for (const std::string& name : kernels) {
        const std::optional<Kernel> kernel = kernelNamed(name);
        if (!kernel) {
            return refused("unknown kernel '" + name + "' for --kernel; known: " + kernelList);
        }
        if (std::find(o.kernels.begin(), o.kernels.end(), *kernel) == o.kernels.end()) {
            o.kernels.push_back(*kernel);
        }
    }
    const bool custom = !o.expression.empty() || sweep->count("--expr") > 0;
    if (!custom && sweep->count("--width") > 0) {
        return refused("--width is the custom index's row width: give --expr too");
    }
    if (o.kernels.empty()) {
        if (custom) {
            o.kernels.push_back(Kernel::CustomShared);
        }
        for (const KernelInfo& info : kernelTable) {
            if (!custom && info.inputs != KernelInputs::Expression) {
                o.kernels.push_back(info.kernel);
            }
        }
    }
    for (const Kernel kernel : o.kernels) {
        const bool customKernel = kernelInfo(kernel).inputs == KernelInputs::Expression;
        if (customKernel != custom) {
            return refused(
                custom
                    ? "--expr applies to " + customList + " only, not " + kernelInfo(kernel).name
                    : std::string(kernelInfo(kernel).name) + " needs --expr, the index it reads");
        }
    }
    o.access = *accessKindNamed(access);
    for (const char* name : {"--element", "--access", "--wave"}) {
        if (!custom && sweep->count(name) > 0) {
            return refused(std::string(name) + " applies to " + customList +
                           " only: give --expr too");
        }
    }
    const WideCount combinations =
        static_cast<WideCount>(o.kernels.size()) * static_cast<WideCount>(o.base.count()) *
        static_cast<WideCount>(o.stride.count()) * static_cast<WideCount>(o.width.count());
    if (combinations > static_cast<WideCount>(maxCombinations)) {
        return refused(wideText(combinations) + " combinations of --kernel, " +
                       "--base, --stride and --width; at most " + std::to_string(maxCombinations));
    }
    // Checked before any GL work, and before the index's check over every combination: a FIFO
    // would block the open, a folder fail after it.
    if (o.csvPath == "-" && o.jsonPath == "-") {
        return refused("--csv and --json both ask for standard output; give one a file");
    }
    for (const auto& [name, path] : {std::pair<const char*, std::string>{"--csv", o.csvPath},
                                     std::pair<const char*, std::string>{"--json", o.jsonPath}}) {
        const bool given = sweep->count(name) > 0;
        const std::string problem = !given || path == "-" ? "" : outputPathProblem(path);
        if (given && path != "-" && isStandardOutput(path)) {
            return refused(std::string(name) + " '" + path +
                           "' is standard output, which takes the " +
                           (o.csvPath == "-" || o.jsonPath == "-" ? "other file" : "table") +
                           "; give " + name + " - to write it there in place of " + "the table");
        }
        if (!problem.empty()) {
            return refused(std::string("cannot write ") + name + " '" + path + "': " + problem +
                           "; give a regular file or a new path");
        }
    }
    if (custom) {
        if (const std::string problem = expressionProblem(o); !problem.empty()) {
            return refused("--expr '" + printable(o.expression) + "': " + problem);
        }
    }
    if (const std::string fault = elementFault(sweepParameters(o, 0, 1)); !fault.empty()) {
        return refused("--element " + std::to_string(o.elementBits) + " --access " + access + ": " +
                       fault);
    }
    if (!o.csvPath.empty() && o.csvPath != "-" && !o.jsonPath.empty() && o.jsonPath != "-" &&
        samePath(o.csvPath, o.jsonPath)) {
        return refused("--csv and --json name the same file '" + o.jsonPath + "'");
    }
    return command;
}

} // namespace tessel
