#include "app/Sweep.h"

#include "app/ProgramShaders.h"

#include "experiments/IndexExpression.h"

#include "experiments/AddressRecorder.h"
#include "experiments/ClockProbe.h"
#include "experiments/KernelAccess.h"
#include "experiments/KernelBuilder.h"
#include "experiments/ProgramCache.h"
#include "files/Csv.h"
#include "files/SweepReport.h"
#include "measure/GlDispatchClock.h"
#include "measure/Study.h"
#include "platform/ContextThreads.h"
#include "platform/Diagnostics.h"
#include "platform/DisplayWatch.h"
#include "platform/OutputFile.h"
#include "platform/PrintableText.h"
#include "platform/Window.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sys/ioctl.h>
#include <tuple>
#include <unistd.h>

namespace tessel {
namespace {

std::atomic<bool> interruptRequested{false};

extern "C" void onInterrupt(int) {
    interruptRequested = true;
}

struct Combination {
    Kernel kernel;
    std::int32_t base;
    std::int32_t stride;
    std::uint32_t width;
};

std::string minutesAndSeconds(double seconds) {
    const auto total = static_cast<long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

// Progress on standard error: one line redrawn in place on a terminal, plain lines otherwise.
// On a terminal the line is cleared before anything else is written, to either stream, so that
// no row or message is glued to it.
class Progress {
public:
    explicit Progress(std::size_t total) : total(total), terminal(::isatty(STDERR_FILENO) == 1) {}

    void show(std::size_t done, const Combination& c, double secondsPerCombination) {
        const std::size_t width = 24;
        const std::size_t filled = total == 0 ? width : width * done / total;
        const std::string bar = std::string(filled, '#') + std::string(width - filled, '.');
        const std::string line =
            "[" + bar + "] " + std::to_string(done + 1) + "/" + std::to_string(total) + " " +
            kernelInfo(c.kernel).name + " base " + std::to_string(c.base) + " stride " +
            std::to_string(c.stride) +
            (done == 0 ? std::string()
                       : ", " +
                             minutesAndSeconds(secondsPerCombination *
                                               static_cast<double>(total - done)) +
                             " left");
        if (terminal) {
            // Cut to the terminal's width: a line that wrapped would leave its first part behind
            // when the next one erases only the last.
            winsize size{};
            const std::size_t columns = ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0
                                            ? static_cast<std::size_t>(size.ws_col)
                                            : 0;
            std::cerr << "\r\033[K" << fittedToColumns(line, columns) << std::flush;
            shown = true;
        } else {
            std::cerr << line << '\n';
        }
    }

    void clear() {
        if (shown) {
            std::cerr << "\r\033[K" << std::flush;
            shown = false;
        }
    }

private:
    std::size_t total;
    bool terminal;
    bool shown = false;
};

// Standard output whose reader has gone: the sweep ends as a filter does.
struct StandardOutputClosed {};

// Standard output that cannot take the table (a full disk) is an error, not a table silently
// lost; a pipe whose reader has gone ends the sweep quietly.
void writeStandardOutput(const std::string& text) {
    errno = 0;
    std::cout << text << std::flush;
    if (!std::cout) {
        const int error = errno;
        std::cout.clear();
        if (error == EPIPE) {
            throw StandardOutputClosed{};
        }
        throw std::runtime_error(std::string("could not write standard output: ") +
                                 (error != 0 ? std::strerror(error) : "write failed"));
    }
}

// Which of the swept values do not reach a kernel's program, said for the INF: line.
std::string unreachedText(Kernel kernel, const SweepOptions& options) {
    if (kernelInfo(kernel).inputs != KernelInputs::Expression) {
        return "base and stride do not reach it";
    }
    const IndexExpression::Parse parsed = IndexExpression::parse(options.expression);
    const IndexExpression::Reads reads =
        parsed.expression ? parsed.expression->reads() : IndexExpression::Reads{true, true, true};
    std::vector<std::string> unread;
    for (const auto& [name, read] : {std::pair<const char*, bool>{"base", reads.base},
                                     {"stride", reads.stride},
                                     {"width", reads.width}}) {
        if (!read) {
            unread.emplace_back(name);
        }
    }
    std::string names;
    for (std::size_t i = 0; i < unread.size(); ++i) {
        names += (i == 0 ? "" : i + 1 == unread.size() ? " or " : ", ") + unread[i];
    }
    return "the index does not read " + names;
}

} // namespace

int runSweep(const SweepOptions& options, SweepCost* cost) {
    SweepCost spent;
    // One row per distinct program: a kernel that base and stride do not reach is the same
    // program at every one of them, and its row stands for them all.
    std::vector<Combination> combinations;
    std::vector<std::string> standsFor;
    for (const Kernel kernel : options.kernels) {
        std::set<std::tuple<std::int32_t, std::int32_t, std::uint32_t>> built;
        std::size_t skipped = 0;
        for (const std::int32_t width : options.width.values()) {
            for (const std::int32_t base : options.base.values()) {
                for (const std::int32_t stride : options.stride.values()) {
                    const auto w = static_cast<std::uint32_t>(width);
                    const KernelParameters p =
                        programParameters(kernel, sweepParameters(options, base, stride, w));
                    if (built.emplace(p.baseIndex, p.stride, p.width).second) {
                        combinations.push_back({kernel, base, stride, w});
                    } else {
                        ++skipped;
                    }
                }
            }
        }
        if (skipped > 0) {
            standsFor.push_back(std::string(kernelInfo(kernel).name) + ": " +
                                unreachedText(kernel, options) + "; " +
                                (built.size() == 1 ? std::string("one row stands")
                                                   : std::to_string(built.size()) + " rows stand") +
                                " for its " + std::to_string(skipped + built.size()) +
                                " combinations");
        }
    }
    for (const std::string& line : standsFor) {
        std::cerr << "INF: " << line << '\n';
    }
    interruptRequested = false;
    const auto previousHandler = std::signal(SIGINT, onInterrupt);
    bool disagreement = false;
    std::size_t done = 0;
    Progress progress(combinations.size());
    std::string error;
    bool outputClosed = false;
    try {
        const std::string shaderFolder = programShaderFolder(options.shaderFolder);
        WindowSettings settings;
        settings.visible = false;
        settings.identifyOnStdout = false;
        Window window(settings);
        // Side by side compiles and preparations; a sweep pays for the contexts once.
        KernelBuilder builder(shaderFolder);
        builder.useThreads(window.contextThreads());
        const std::string renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        const RendererInfo description =
            describeRenderer(renderer, reinterpret_cast<const char*>(glGetString(GL_VERSION)));
        // Once, before the rows: their times would otherwise be read as a GPU's.
        if (isSoftwareRenderer(renderer)) {
            std::cerr << "WAR: " << softwareRendererNote << " (" << renderer << ")\n";
        }
        const bool clock = ClockProbe::available();
        ProgramCache programs(builder);
        ClockProbe probe(programs);
        GlDispatchClock dispatchClock;
        // "-": the CSV is the standard output, in place of the table.
        const bool csvOut = options.csvPath == "-";
        std::optional<OutputFile> csv;
        if (!options.csvPath.empty() && !csvOut) {
            csv.emplace(options.csvPath);
            csv->append(sweepCsvHeader());
        }
        // "-": the JSON array is the standard output, in place of the table, one row at a time.
        const bool jsonOut = options.jsonPath == "-";
        std::optional<SweepJsonFile> json;
        if (!options.jsonPath.empty() && !jsonOut) {
            json.emplace(options.jsonPath);
        }
        std::size_t jsonRowsOut = 0;
        writeStandardOutput(csvOut ? sweepCsvHeader() : jsonOut ? "[" : sweepTableHeader());

        // The reference's clock figure depends on what reaches its program only.
        std::map<std::string, std::optional<double>> referenceCycles;
        const auto start = std::chrono::steady_clock::now();
        for (const Combination& c : combinations) {
            if (interruptRequested) {
                break;
            }
            const double elapsed =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            progress.show(done, c, done == 0 ? 0.0 : elapsed / static_cast<double>(done));

            const KernelParameters p = sweepParameters(options, c.base, c.stride, c.width);
            Study study(Pattern{c.kernel, p, options.banks, options.wave}, dispatchClock);
            study.typedIndex = options.expression;
            // The kernel, its recording variant, its clock variant and, the first time, the
            // reference are compiled in one batch, side by side where the driver can.
            const bool clocked = clock && ClockProbe::appliesTo(c.kernel);
            const Kernel referenceKernel = kernelInfo(c.kernel).reference;
            const KernelParameters reference = referenceParameters(p);
            const std::string referenceKey =
                std::string(kernelInfo(referenceKernel).name) + "/" +
                programParameters(referenceKernel, reference).expression;
            std::vector<ProgramRequest> requests = {
                {c.kernel, p, KernelVariant::Timed},
                {c.kernel, p, KernelVariant::Recording},
                {referenceKernel, reference, KernelVariant::Timed}};
            if (clocked) {
                requests.push_back({c.kernel, p, KernelVariant::Clock});
                requests.push_back({referenceKernel, reference, KernelVariant::Clock});
            }
            const auto compileStart = std::chrono::steady_clock::now();
            programs.prepare(requests);
            spent.compileMs += std::chrono::duration<double, std::milli>(
                                   std::chrono::steady_clock::now() - compileStart)
                                   .count();
            const std::shared_ptr<ShaderProgram> program = programs.program(requests[0]);
            const std::shared_ptr<ShaderProgram> recording = programs.program(requests[1]);
            const std::shared_ptr<ShaderProgram> twin = programs.program(requests[2]);
            const auto groups = static_cast<GLuint>(options.sharedSize / options.localSize);
            // Some drivers (llvmpipe) generate a program's code at its first dispatch, which
            // costs far more than the dispatch. The recording and the clock run therefore go
            // side by side, before and apart from the timed dispatches. The clock counts cycles
            // within one invocation, which work on another core does not lengthen.
            std::vector<std::vector<std::uint32_t>> recorded;
            std::optional<double> cyclesPerLoad;
            const auto probeRow = [&](std::size_t job) {
                if (job == 0) {
                    cyclesPerLoad = probe.measure(c.kernel, p, dispatchClock.dataBuffer(), groups);
                    // The reference's figure depends on the sizes only, which a sweep keeps.
                    if (referenceCycles.count(referenceKey) == 0) {
                        referenceCycles[referenceKey] = probe.measure(
                            referenceKernel, reference, dispatchClock.dataBuffer(), groups);
                    }
                } else {
                    // Every lane of the work group: every wave is recorded and held.
                    recorded = AddressRecorder::record(*recording, static_cast<int>(p.localSize));
                }
            };
            const auto probeStart = std::chrono::steady_clock::now();
            ContextThreads* threads = window.startedContextThreads();
            if (threads != nullptr && clocked) {
                threads->run(2, probeRow);
            } else {
                probeRow(1);
                if (clocked) {
                    probeRow(0);
                }
            }
            spent.probeMs += std::chrono::duration<double, std::milli>(
                                 std::chrono::steady_clock::now() - probeStart)
                                 .count();
            // The same engine as the window's: pairs of single dispatches, alternating which
            // leads, their results read as they arrive. The flag is read between dispatches: one
            // row may take an hour.
            study.usePrograms(program->name(), twin->name());
            // Asked between dispatches: Ctrl+C, and now and then whether the display is still
            // there, so that a lost one ends the sweep at once rather than after every row.
            auto lastPing = std::chrono::steady_clock::now();
            const auto stopped = [&lastPing](bool) {
                const auto now = std::chrono::steady_clock::now();
                if (now - lastPing > std::chrono::milliseconds(200)) {
                    lastPing = now;
                    DisplayWatch::ping();
                }
                return interruptRequested.load();
            };
            // A row ends early once its ratio, from the results read so far, stands to the
            // precision asked: the row is those results, and the dispatches still under way are
            // dropped with the study. Otherwise it waits for all of them.
            bool stood = false;
            for (int issued = 0; issued < options.runs && groups > 0 && !stood; ++issued) {
                if (!study.advance(1, std::numeric_limits<float>::infinity(), stopped)) {
                    break;
                }
                stood = options.precision > 0.0 &&
                        study.series().steps().runs() >= options.minRuns &&
                        withinPrecision(study.series().ratio(), options.precision);
            }
            if (!stood) {
                study.engine().collect(true);
            }
            for (const std::vector<float>* samples :
                 {&study.series().kernelSamples(), &study.series().referenceSamples()}) {
                for (const float ms : *samples) {
                    spent.dispatchMs += static_cast<double>(ms);
                }
            }
            if (interruptRequested) {
                // The row is incomplete: the rows so far stay as written.
                break;
            }

            if (clocked && groups > 0) {
                study.cyclesPerLoad = cyclesPerLoad;
                study.referenceCyclesPerLoad = referenceCycles[referenceKey];
            }
            const KernelAccess& model = study.access();
            StudyRow row = study.row();
            // The recording is held against the model for every kernel; its degree is a figure
            // only where shared memory is read and a work group runs.
            // Recorded equals predicted: the recording's trace against the model's.
            const KernelAccess::Recorded held = model.compare(recorded);
            if (row.predictedDegree && groups > 0) {
                row.recordedDegree = held.degree;
            }
            row.renderer = renderer;
            row.driver = description.driver;
            row.glVersion = description.glVersion;
            row.programVersion = TESSEL_VERSION;
            const std::string where = row.kernel + " base " + std::to_string(row.base) +
                                      " stride " + std::to_string(row.stride);
            if (model.degree() != held.degree || !held.difference.empty()) {
                disagreement = true;
                progress.clear();
                std::cerr << "WAR: " << where << ": the model predicts degree " << model.degree()
                          << ", the kernel's recorded addresses give " << held.degree
                          << (held.difference.empty() ? ""
                                                      : "; they first differ at " + held.difference)
                          << '\n';
            }
            if (groups == 0) {
                progress.clear();
                std::cerr << "WAR: " << where << ": no work group runs: shared size "
                          << options.sharedSize << " is below local size " << options.localSize
                          << '\n';
            }
            if (!study.referenceConflictFree()) {
                progress.clear();
                std::cerr << "WAR: " << where << ": the reference "
                          << kernelInfo(referenceKernel).name << " is "
                          << notConflictFreeText(study.referencePasses(),
                                                 study.referenceFewestPasses())
                          << '\n';
            }
            progress.clear();
            writeStandardOutput(csvOut ? sweepCsvRow(row)
                                : jsonOut
                                    ? (jsonRowsOut++ == 0 ? "\n" : ",\n") + sweepJsonObject(row)
                                    : sweepTableRow(row));
            if (csv) {
                csv->append(sweepCsvRow(row));
            }
            if (json) {
                json->add(row);
            }
            ++done;
        }
        if (jsonOut) {
            writeStandardOutput(jsonRowsOut == 0 ? "]\n" : "\n]\n");
        }
    } catch (const StandardOutputClosed&) {
        // As a filter does when its reader has gone (sweep ... | head): quietly, with the exit
        // code a death by SIGPIPE gives; the files hold every row written so far.
        outputClosed = true;
    } catch (const std::exception& e) {
        error = e.what();
    }
    std::signal(SIGINT, previousHandler);
    if (cost != nullptr) {
        *cost = spent;
    }
    if (error.empty()) {
        error = takeShutdownGlError();
    }
    progress.clear();
    if (!error.empty()) {
        std::cerr << "ERR: " << error << '\n' << std::flush;
        return 1;
    }
    if (outputClosed) {
        return sweepOutputClosedCode;
    }
    const bool interrupted = done < combinations.size();
    if (interrupted) {
        std::cerr << "INF: interrupted after " << done << " of " << combinations.size()
                  << " combinations; the rows so far are written\n";
    }
    return sweepExitCode(disagreement, interrupted);
}

} // namespace tessel
