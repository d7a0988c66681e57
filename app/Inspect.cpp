#include "app/Inspect.h"

#include "app/ExitCodes.h"
#include "files/InspectReport.h"
#include "files/InspectSarif.h"
#include "files/RowSink.h"
#include "inspect/ShaderInterface.h"
#include "platform/Diagnostics.h"
#include "platform/HeadlessContext.h"
#include "platform/OutputFile.h"
#include "platform/Window.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <deque>
#include <iostream>
#include <optional>
#include <set>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tessel {
namespace {

void writeOutputs(const InspectCommand& command, const Inspection& inspection) {
    for (const std::string& note : inspection.notes) {
        std::cerr << "WAR: " << note << '\n';
    }
    std::deque<RowSink> sinks = openRowSinks(inspectTable(), command.csvPath, command.jsonPath);
    for (const SiteFigures& site : inspection.sites) {
        for (RowSink& sink : sinks) {
            sink.add(inspectTable(), site);
        }
    }
    for (RowSink& sink : sinks) {
        sink.finish();
    }
    if (!command.sarifPath.empty()) {
        const std::string failed =
            replaceFileAtomically(command.sarifPath, inspectSarif(inspection, TESSEL_VERSION));
        if (!failed.empty()) {
            throw std::runtime_error(failed);
        }
    }
    for (const std::string& line : inspectDiagnostics(inspection)) {
        std::cerr << line << '\n';
    }
}

// The run and its outputs, in the process that holds the GL context.
int inspectHere(const InspectCommand& command, const std::vector<std::uint32_t>& words) {
    std::string error;
    int code = 0;
    try {
        // A hidden window where there is a display; with none, a context of EGL's alone.
        std::optional<Window> window;
        std::optional<HeadlessContext> headless;
        if (HeadlessContext::displayNamed()) {
            WindowSettings settings;
            settings.visible = false;
            settings.identifyOnStdout = false;
            window.emplace(settings);
        } else {
            headless.emplace();
        }
        const Inspection inspection = inspectModule(command.options, words);
        writeOutputs(command, inspection);
        code = inspectExitCode(inspection, command.failOn);
    } catch (const InspectError& e) {
        for (const std::string& line : e.lines) {
            std::cerr << line << '\n';
        }
        return 1;
    } catch (const StandardOutputClosed&) {
        return outputClosedCode;
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (error.empty()) {
        error = takeShutdownGlError();
    }
    if (!error.empty()) {
        std::cerr << "ERR: " << error << '\n' << std::flush;
        return 1;
    }
    return code;
}

// The signal that asked the command to stop, 0 while none has.
volatile std::sig_atomic_t stopSignal = 0;

void onStopSignal(int signal) {
    stopSignal = signal;
}

std::string signalName(int signal) {
    const char* name = sigabbrev_np(signal);
    return name != nullptr ? std::string("SIG") + name : "signal " + std::to_string(signal);
}

// An output that would write over the shader, a file it includes, a buffer's file or another
// output: said, as a usage error, before anything is written.
std::string outputsOverInputs(const InspectCommand& command,
                              const std::vector<std::string>& included) {
    std::vector<NamedPath> outputs;
    for (const auto& [name, path] : {std::pair<const char*, std::string>{"--csv", command.csvPath},
                                     {"--json", command.jsonPath},
                                     {"--sarif", command.sarifPath}}) {
        if (!path.empty() && path != "-") {
            outputs.push_back({name, path});
        }
    }
    std::vector<NamedPath> inputs{{"the shader", command.options.path}};
    for (const std::string& path : included) {
        inputs.push_back({"the included file", path});
    }
    for (const auto& [binding, fill] : command.options.fills) {
        if (fill.kind == BufferFill::Kind::File) {
            inputs.push_back({"--buffer " + std::to_string(binding), fill.path});
        }
    }
    return outputOverInput(outputs, inputs);
}

// A --buffer or --buffer-size for a binding where the shader has no storage buffer, which
// would otherwise be ignored unsaid.
std::string bufferBindingsMissing(const InspectOptions& options,
                                  const std::vector<std::uint32_t>& words) {
    std::set<std::uint32_t> storage;
    try {
        for (const ShaderBuffer& b : shaderInterface(SpirvModule::parse(words)).buffers) {
            if (b.storage) {
                storage.insert(b.binding);
            }
        }
    } catch (const SpirvError&) {
        // The run says what is wrong with the module.
        return "";
    }
    std::string there;
    for (const std::uint32_t binding : storage) {
        there += (there.empty() ? "" : ", ") + std::to_string(binding);
    }
    const auto missing = [&](const char* option, std::uint32_t binding) {
        return std::string(option) + " " + std::to_string(binding) +
               ": the shader has no storage buffer at that binding (" +
               (there.empty() ? std::string("it has none") : "it has " + there) + ")";
    };
    for (const auto& [binding, fill] : options.fills) {
        if (storage.count(binding) == 0) {
            return missing("--buffer", binding);
        }
    }
    for (const auto& [binding, bytes] : options.sizes) {
        if (storage.count(binding) == 0) {
            return missing("--buffer-size", binding);
        }
    }
    return "";
}

} // namespace

int inspectExitCode(const Inspection& inspection, std::optional<int> failOn) {
    if (failOn && worstDegreeOf(inspection) >= *failOn) {
        return inspectFailedCode;
    }
    return inspection.partial ? inspectPartialCode : 0;
}

int runInspect(const InspectCommand& command) {
    std::vector<std::uint32_t> words;
    std::vector<std::string> included;
    try {
        // Compiled before anything runs: a shader that does not compile needs no display.
        words = shaderModule(command.options, &included);
    } catch (const InspectError& e) {
        for (const std::string& line : e.lines) {
            std::cerr << line << '\n';
        }
        // Still never written over: a report must not take the place of the source.
        if (const std::string clash = outputsOverInputs(command, included); !clash.empty()) {
            std::cerr << "bank-conflicts: " << clash << " (see bank-conflicts --help)\n";
            return usageErrorCode;
        }
        return 1;
    }
    if (const std::string clash = outputsOverInputs(command, included); !clash.empty()) {
        std::cerr << "bank-conflicts: " << clash << " (see bank-conflicts --help)\n";
        return usageErrorCode;
    }
    if (const std::string missing = bufferBindingsMissing(command.options, words);
        !missing.empty()) {
        std::cerr << "bank-conflicts: " << missing << " (see bank-conflicts --help)\n";
        return usageErrorCode;
    }
    try {
        checkInspectInputs(command.options, words);
    } catch (const InspectError& e) {
        std::cerr << "bank-conflicts: " << e.what() << " (see bank-conflicts --help)\n";
        return usageErrorCode;
    }
    std::cout << std::flush;
    std::cerr << std::flush;
    stopSignal = 0;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        std::signal(signal, onStopSignal);
    }
    // The user's shader runs in a child: a driver that crashes on it, or a shader that never
    // ends, costs one line here, never this process.
    const pid_t child = ::fork();
    if (child < 0) {
        std::cerr << "ERR: could not start the run: " << std::strerror(errno) << '\n';
        return 1;
    }
    if (child == 0) {
        // The run dies with the command, however the command ends (even by SIGKILL): checked
        // again after asking, as the parent may have gone before the ask.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() == 1) {
            std::_Exit(1);
        }
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
            std::signal(signal, SIG_DFL);
        }
        const int code = inspectHere(command, words);
        std::cout << std::flush;
        std::cerr << std::flush;
        std::_Exit(code);
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(command.timeoutSeconds);
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) {
            break;
        }
        if (const int signal = stopSignal; signal != 0) {
            // Passed on to the run, which is waited for, then the command ends as the signal
            // would have ended it.
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return 128 + signal;
        }
        if (done < 0 && errno != EINTR) {
            std::cerr << "ERR: lost the run: " << std::strerror(errno) << '\n';
            return 1;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            std::cerr << "ERR: " << command.options.path << " was still running after "
                      << command.timeoutSeconds
                      << " s (--timeout): stopped, nothing of it is reported\n";
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFSIGNALED(status)) {
        // A fault's signal is the driver's; any other was sent from outside.
        const int signal = WTERMSIG(status);
        const bool fault = signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE ||
                           signal == SIGILL || signal == SIGABRT || signal == SIGTRAP ||
                           signal == SIGSYS;
        std::cerr << "ERR: "
                  << (fault ? "the GL driver died running " + command.options.path
                            : "the run of " + command.options.path + " was ended from outside")
                  << " (" << signalName(signal) << "): nothing of it is reported\n";
        return 1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace tessel
