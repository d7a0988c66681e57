#include "app/Sweep.h"

#include "app/ExitCodes.h"
#include "app/ProgramShaders.h"
#include "app/RunEnvironment.h"

#include "experiments/IndexExpression.h"

#include "experiments/AddressRecorder.h"
#include "experiments/ClockProbe.h"
#include "experiments/KernelAccess.h"
#include "experiments/KernelBuilder.h"
#include "experiments/ProgramCache.h"
#include "files/RowSink.h"
#include "files/SweepReport.h"
#include "measure/GlDispatchClock.h"
#include "measure/RatioEstimate.h"
#include "measure/Study.h"
#include "platform/ContextThreads.h"
#include "platform/Diagnostics.h"
#include "platform/DisplayWatch.h"
#include "platform/HeadlessContext.h"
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
#include <deque>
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

    // On a terminal only, now and then: rows that come by the thousand a second would flood a
    // log with lines.
    void showOnTerminal(std::size_t done, const Combination& c) {
        const auto now = std::chrono::steady_clock::now();
        if (terminal && now - lastShown > std::chrono::milliseconds(100)) {
            lastShown = now;
            show(done, c, 0.0);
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
    std::chrono::steady_clock::time_point lastShown{};
};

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

// One row a distinct program: a kernel that base and stride do not reach is the same program at
// every one of them, and its row stands for them all, as an INF: line says.
std::vector<Combination> sweepCombinations(const SweepOptions& options) {
    std::vector<Combination> combinations;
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
            std::cerr << "INF: " << kernelInfo(kernel).name << ": "
                      << unreachedText(kernel, options) << "; "
                      << (built.size() == 1 ? std::string("one row stands")
                                            : std::to_string(built.size()) + " rows stand")
                      << " for its " << skipped + built.size() << " combinations\n";
        }
    }
    return combinations;
}

WindowSettings hiddenWindow() {
    WindowSettings settings;
    settings.visible = false;
    settings.identifyOnStdout = false;
    return settings;
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// A hidden window's context where there is a display, with its contexts for side by side
// builds; with none, a context of EGL's alone, so that a sweep runs in a CI container.
struct SweepGl {
    SweepGl() {
        if (HeadlessContext::displayNamed()) {
            window.emplace(hiddenWindow());
        } else {
            headless.emplace();
        }
    }
    ContextThreads* threads() { return window ? window->contextThreads() : nullptr; }
    ContextThreads* startedThreads() const {
        return window ? window->startedContextThreads() : nullptr;
    }
    // A lost display ends the sweep at once; with none there is nothing to lose. Asked at most
    // every 200 ms, over rows as within one: a row shorter than that must not keep it from being
    // asked at all.
    void pingNowAndThen() const {
        const auto now = std::chrono::steady_clock::now();
        if (window && now - lastPing > std::chrono::milliseconds(200)) {
            lastPing = now;
            DisplayWatch::ping();
        }
    }

    std::optional<Window> window;
    std::optional<HeadlessContext> headless;
    mutable std::chrono::steady_clock::time_point lastPing = std::chrono::steady_clock::now();
};

// What a sweep opens once for all its rows: the GL context, the compiler, the programs, the
// clock and what the renderer is.
struct SweepContext {
    explicit SweepContext(const SweepOptions& options)
        : shaderFolder(programShaderFolder(options.shaderFolder)), builder(shaderFolder),
          renderer(currentRenderer()), programs(builder), probe(programs) {
        builder.useThreads(gl.threads());
        // Once, before the rows: their times would otherwise be read as a GPU's.
        if (isSoftwareRenderer(renderer.renderer)) {
            std::cerr << "WAR: " << softwareRendererNote << " (" << renderer.renderer << ")\n";
        }
    }

    // Looked up before the window opens: a folder not found is said without one.
    std::string shaderFolder;
    SweepGl gl;
    KernelBuilder builder;
    RendererInfo renderer;
    bool clock = ClockProbe::available();
    ProgramCache programs;
    ClockProbe probe;
    GlDispatchClock dispatchClock;
    // The reference's clock figure depends on what reaches its program only.
    std::map<std::string, std::optional<double>> referenceCycles;
};

// A row's kernel, its recording variant, its clock variant and its reference, built in one batch,
// side by side where the driver can.
struct RowPrograms {
    std::shared_ptr<ShaderProgram> kernel;
    std::shared_ptr<ShaderProgram> recording;
    std::shared_ptr<ShaderProgram> reference;
    bool clocked = false;
    Kernel referenceKernel = Kernel::NBodyGeneralized;
    KernelParameters referenceParameters;
    std::string referenceKey;
};

RowPrograms buildRow(SweepContext& context, Kernel kernel, const KernelParameters& p,
                     SweepCost& spent) {
    RowPrograms row;
    row.clocked = context.clock && ClockProbe::appliesTo(kernel);
    row.referenceKernel = kernelInfo(kernel).reference;
    row.referenceParameters = referenceParameters(p);
    row.referenceKey = std::string(kernelInfo(row.referenceKernel).name) + "/" +
                       programParameters(row.referenceKernel, row.referenceParameters).expression;
    std::vector<ProgramRequest> requests = {
        {kernel, p, KernelVariant::Timed},
        {kernel, p, KernelVariant::Recording},
        {row.referenceKernel, row.referenceParameters, KernelVariant::Timed}};
    if (row.clocked) {
        requests.push_back({kernel, p, KernelVariant::Clock});
        requests.push_back({row.referenceKernel, row.referenceParameters, KernelVariant::Clock});
    }
    const auto start = std::chrono::steady_clock::now();
    context.programs.prepare(requests);
    spent.compileMs += millisecondsSince(start);
    row.kernel = context.programs.program(requests[0]);
    row.recording = context.programs.program(requests[1]);
    row.reference = context.programs.program(requests[2]);
    return row;
}

// What a row's kernel really reads, every lane of the work group, and its cycles per load where
// clocked. Some drivers (llvmpipe) generate a program's code at its first dispatch, which costs
// far more than the dispatch: the recording and the clock run go side by side, before and apart
// from the timed dispatches. The clock counts cycles within one invocation, which work on another
// core does not lengthen.
struct RowProbes {
    std::vector<std::vector<std::uint32_t>> recorded;
    std::optional<double> cyclesPerLoad;
};

RowProbes probeRow(SweepContext& context, Kernel kernel, const KernelParameters& p,
                   const RowPrograms& programs, GLuint groups, SweepCost& spent) {
    RowProbes probes;
    const auto probe = [&](std::size_t job) {
        if (job == 0) {
            probes.cyclesPerLoad =
                context.probe.measure(kernel, p, context.dispatchClock.dataBuffer(), groups);
            // The reference's figure depends on the sizes only, which a sweep keeps.
            if (context.referenceCycles.count(programs.referenceKey) == 0) {
                context.referenceCycles[programs.referenceKey] =
                    context.probe.measure(programs.referenceKernel, programs.referenceParameters,
                                          context.dispatchClock.dataBuffer(), groups);
            }
        } else {
            probes.recorded =
                AddressRecorder::record(*programs.recording, static_cast<int>(p.localSize));
        }
    };
    const auto start = std::chrono::steady_clock::now();
    ContextThreads* threads = context.gl.startedThreads();
    if (threads != nullptr && programs.clocked) {
        threads->run(2, probe);
    } else {
        probe(1);
        if (programs.clocked) {
            probe(0);
        }
    }
    spent.probeMs += millisecondsSince(start);
    return probes;
}

// Times the row with the window's engine: pairs of single dispatches, alternating which leads,
// their results read as they arrive. The row ends early once its ratio, from the results read so
// far, stands by the stop rule: the row is those results, and the dispatches still under way are
// dropped with the study. Otherwise it waits for all of them.
void timeRow(Study& study, const SweepOptions& options, GLuint groups, const SweepGl& gl,
             SweepCost& spent) {
    // Asked between dispatches: Ctrl+C, and now and then whether the display is still there, so
    // that a lost one ends the sweep at once rather than after every row. One row may take an
    // hour.
    const auto stopped = [&gl](bool) {
        gl.pingNowAndThen();
        return interruptRequested.load();
    };
    const StopRule rule{options.precision, options.minRuns};
    bool stood = false;
    const auto start = std::chrono::steady_clock::now();
    for (int issued = 0; issued < options.runs && groups > 0 && !stood; ++issued) {
        if (!study.advance(1, std::numeric_limits<float>::infinity(), stopped)) {
            break;
        }
        stood = rule.stands(study.series().ratio(), study.series().steps().runs());
    }
    if (!stood) {
        study.engine().collect(true);
    }
    // Never a time the timer could not have measured.
    const std::vector<float>& kernel = study.series().kernelSamples();
    const std::size_t dispatches = kernel.size() + study.series().referenceSamples().size();
    if (!kernel.empty() && dispatches > 0) {
        const std::string implausible = implausibleTimer(
            medianOf(kernel), millisecondsSince(start) / static_cast<double>(dispatches));
        if (!implausible.empty()) {
            throw std::runtime_error(implausible);
        }
    }
    for (const std::vector<float>* samples :
         {&study.series().kernelSamples(), &study.series().referenceSamples()}) {
        for (const float ms : *samples) {
            spent.dispatchMs += static_cast<double>(ms);
        }
    }
}

// The row's recording held against the model, and what a reader must know of it on standard
// error; returns whether the recording disagreed with the model.
bool checkRow(const Study& study, StudyRow& row, const RowProbes& probes,
              const SweepOptions& options, GLuint groups, Kernel referenceKernel) {
    const KernelAccess& model = study.access();
    // The recording is held against the model for every kernel; its degree is a figure only
    // where shared memory is read and a work group runs. Recorded equals predicted: the
    // recording's trace against the model's.
    const KernelAccess::Recorded held = model.compare(probes.recorded);
    if (row.predictedDegree && groups > 0) {
        row.recordedDegree = held.degree;
    }
    const std::string where =
        row.kernel + " base " + std::to_string(row.base) + " stride " + std::to_string(row.stride);
    const bool disagrees = model.degree() != held.degree || !held.difference.empty();
    if (disagrees) {
        std::cerr << "WAR: " << where << ": the model predicts degree " << model.degree()
                  << ", the kernel's recorded addresses give " << held.degree
                  << (held.difference.empty() ? "" : "; they first differ at " + held.difference)
                  << '\n';
    }
    if (groups == 0) {
        std::cerr << "WAR: " << where << ": no work group runs: shared size " << options.sharedSize
                  << " is below local size " << options.localSize << '\n';
    }
    if (!study.referenceConflictFree()) {
        std::cerr << "WAR: " << where << ": the reference " << kernelInfo(referenceKernel).name
                  << " is "
                  << notConflictFreeText(study.referencePasses(), study.referenceFewestPasses())
                  << '\n';
    }
    return disagrees;
}

// What the rows came to, for the exit code.
struct SweepOutcome {
    std::size_t done = 0;
    bool disagreement = false;
};

// Every row in turn, written to every sink as it is done; stops early on Ctrl+C.
void runRows(const SweepOptions& options, const std::vector<Combination>& combinations,
             SweepOutcome& outcome, SweepCost& spent, Progress& progress) {
    SweepContext context(options);
    std::deque<RowSink> sinks = openRowSinks(sweepTable(), options.csvPath, options.jsonPath);
    const auto start = std::chrono::steady_clock::now();
    for (const Combination& c : combinations) {
        if (interruptRequested) {
            break;
        }
        const double elapsed = millisecondsSince(start) / 1000.0;
        progress.show(outcome.done, c,
                      outcome.done == 0 ? 0.0 : elapsed / static_cast<double>(outcome.done));
        const KernelParameters p = sweepParameters(options, c.base, c.stride, c.width);
        Study study(Pattern{c.kernel, p, options.banks, options.wave}, context.dispatchClock);
        study.typedIndex = options.expression;
        const RowPrograms programs = buildRow(context, c.kernel, p, spent);
        const auto groups = static_cast<GLuint>(options.sharedSize / options.localSize);
        const RowProbes probes = probeRow(context, c.kernel, p, programs, groups, spent);
        study.usePrograms(programs.kernel->name(), programs.reference->name());
        timeRow(study, options, groups, context.gl, spent);
        if (interruptRequested) {
            // The row is incomplete: the rows so far stay as written.
            break;
        }
        if (programs.clocked && groups > 0) {
            study.cyclesPerLoad = probes.cyclesPerLoad;
            study.referenceCyclesPerLoad = context.referenceCycles[programs.referenceKey];
        }
        StudyRow row = study.row();
        stampEnvironment(row, context.renderer);
        progress.clear();
        outcome.disagreement =
            checkRow(study, row, probes, options, groups, programs.referenceKernel) ||
            outcome.disagreement;
        for (RowSink& sink : sinks) {
            sink.add(sweepTable(), row);
        }
        ++outcome.done;
    }
    for (RowSink& sink : sinks) {
        sink.finish();
    }
}

// Every row from the model alone, as fast as the model goes: no window and no GL, so it runs
// where there is no display and no GPU.
void runModelRows(const SweepOptions& options, const std::vector<Combination>& combinations,
                  SweepOutcome& outcome, Progress& progress) {
    std::deque<RowSink> sinks = openRowSinks(sweepTable(), options.csvPath, options.jsonPath);
    for (const Combination& c : combinations) {
        if (interruptRequested) {
            break;
        }
        progress.showOnTerminal(outcome.done, c);
        const Pattern pattern{c.kernel, sweepParameters(options, c.base, c.stride, c.width),
                              options.banks, options.wave};
        StudyRow row = modelRow(
            pattern,
            KernelAccess::cost(pattern.kernel, pattern.parameters, pattern.banks, pattern.wave),
            options.expression);
        stampProgram(row);
        progress.clear();
        for (RowSink& sink : sinks) {
            sink.add(sweepTable(), row);
        }
        ++outcome.done;
    }
    for (RowSink& sink : sinks) {
        sink.finish();
    }
}

} // namespace

int runSweep(const SweepOptions& options, SweepCost* cost) {
    SweepCost spent;
    const std::vector<Combination> combinations = sweepCombinations(options);
    interruptRequested = false;
    const auto previousHandler = std::signal(SIGINT, onInterrupt);
    SweepOutcome outcome;
    Progress progress(combinations.size());
    std::string error;
    bool outputClosed = false;
    try {
        if (options.modelOnly) {
            runModelRows(options, combinations, outcome, progress);
        } else {
            runRows(options, combinations, outcome, spent, progress);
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
    if (error.empty() && !options.modelOnly) {
        error = takeShutdownGlError();
    }
    progress.clear();
    if (!error.empty()) {
        std::cerr << "ERR: " << error << '\n' << std::flush;
        return 1;
    }
    if (outputClosed) {
        return outputClosedCode;
    }
    const bool interrupted = outcome.done < combinations.size();
    if (interrupted) {
        std::cerr << "INF: interrupted after " << outcome.done << " of " << combinations.size()
                  << " combinations; the rows so far are written\n";
    }
    return sweepExitCode(outcome.disagreement, interrupted);
}

} // namespace tessel
