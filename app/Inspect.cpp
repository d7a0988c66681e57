#include "app/Inspect.h"

#include "app/SweepOptions.h"
#include "files/InspectReport.h"
#include "files/InspectSarif.h"
#include "files/RowSink.h"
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
        if (command.failOn && worstDegreeOf(inspection) >= *command.failOn) {
            code = inspectFailedCode;
        } else if (inspection.partial) {
            code = inspectPartialCode;
        }
    } catch (const InspectError& e) {
        for (const std::string& line : e.lines) {
            std::cerr << line << '\n';
        }
        return 1;
    } catch (const StandardOutputClosed&) {
        return sweepOutputClosedCode;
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

} // namespace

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
            return 2;
        }
        return 1;
    }
    if (const std::string clash = outputsOverInputs(command, included); !clash.empty()) {
        std::cerr << "bank-conflicts: " << clash << " (see bank-conflicts --help)\n";
        return 2;
    }
    std::cout << std::flush;
    std::cerr << std::flush;
    // The user's shader runs in a child: a driver that crashes on it, or a shader that never
    // ends, costs one line here, never this process.
    const pid_t child = ::fork();
    if (child < 0) {
        std::cerr << "ERR: could not start the run: " << std::strerror(errno) << '\n';
        return 1;
    }
    if (child == 0) {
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
        std::cerr << "ERR: the GL driver died running " << command.options.path << " ("
                  << signalName(WTERMSIG(status)) << "): nothing of it is reported\n";
        return 1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace tessel
