// Figures of what users wait for, each measured side by side with a baseline in the same run so
// that a noisy machine does not mislead. Run from the folder that holds shader/, with a display.
#include "InspectBench.h"
#include "ModelBench.h"
#include "app/Application.h"
#include "app/Sweep.h"
#include "experiments/KernelSet.h"
#include "measure/GlDispatchClock.h"
#include "measure/RatioEstimate.h"
#include "measure/RunStatistics.h"
#include "measure/TimingEngine.h"
#include "platform/Window.h"

#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

// GLFW's X11 window of a GLFW window (an XID), declared as glfw3native.h declares it without
// pulling in the X11 headers.
extern "C" unsigned long glfwGetX11Window(GLFWwindow* window);

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Both sides' rebuild figure is the median of this many; the first few of either are slower.
constexpr int rebuildRuns = 11;
// Start-up gives one figure per process and varies more than the rest: both sides' figure is the
// median of this many processes, taken in turns.
constexpr int startupRuns = 9;
// Set in the parent before the further start-up processes: a phase then ends after its first
// frame.
bool startupOnly = false;
// Set in the parent before the further processes that take the A/A answer, a figure that varies
// with the series' length as much as start-up does: the program's phase then ends after it.
bool answerOnly = false;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void report(const char* what, double measured, double baseline, const char* target) {
    std::printf("%-58s %10.3f ms vs %10.3f ms  ratio %6.2f  (target %s)\n", what, measured,
                baseline, measured / baseline, target);
}

void statistics() {
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> sample(0.1f, 20.0f);
    std::vector<float> samples(10000);
    for (float& s : samples) {
        s = sample(rng);
    }
    auto start = Clock::now();
    tessel::RunStatistics stats;
    for (const float s : samples) {
        stats.add(s);
    }
    const double incremental = msSince(start);
    start = Clock::now();
    std::vector<float> sorted;
    volatile float sink = 0.0f;
    for (const float s : samples) {
        sorted.push_back(s);
        std::sort(sorted.begin(), sorted.end());
        sink = sorted[sorted.size() / 2];
    }
    (void)sink;
    report("RunStatistics::add x10000 vs sort after every sample", incremental, msSince(start),
           "report both");
}

double bareKernelBuild() {
    auto start = Clock::now();
    for (const tessel::KernelInfo& info : tessel::kernelTable) {
        std::string text = tessel::readShaderFile(
            tessel::shaderPath(tessel::checkoutShaderFolder, info.file),
            tessel::KernelBuilder::variantPrelude(tessel::KernelVariant::Timed));
        const std::string version = tessel::extractVersionLine(text);
        const std::string header = version +
                                   "\n#define BASE_INDEX 0\n#define STRIDE 1\n"
                                   "#define SHARED_MEM_SIZE 4096\n#define LOCAL_SIZE 64\n"
                                   "#define INDEX_EXPRESSION tid\n#define WIDTH 32u\n"
                                   "#define LOOP_ITERATIONS 256u\n#define NBODY_STEP 32u\n"
                                   "#define REDUCTION_PAIRS 8u\n#line 1\n";
        const GLuint shader = glCreateShader(GL_COMPUTE_SHADER);
        const char* sources[] = {header.c_str(), text.c_str()};
        glShaderSource(shader, 2, sources, nullptr);
        glCompileShader(shader);
        const GLuint program = glCreateProgram();
        glAttachShader(program, shader);
        glLinkProgram(program);
        glDetachShader(program, shader);
        glDeleteShader(shader);
        glDeleteProgram(program);
    }
    glFinish();
    return msSince(start);
}

// The same 33 GUI windows as the program, and nothing else.
void bareGuiFrame(tessel::Window& window) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(382, 768), ImGuiCond_Always);
    ImGui::Begin("SettingsWindow", nullptr, 0x2027);
    ImGui::Text("Average time on GPU: %f ms", 0.0);
    ImGui::End();
    for (int i = 0; i < 32; ++i) {
        const std::string name = (i < 16 ? "Thread " : "Bank ") + std::to_string(i % 16);
        ImGui::SetNextWindowPos(ImVec2(i < 16 ? 546.0f : 1092.0f, 46.0f + 38.0f * (i % 16)),
                                ImGuiCond_Always);
        ImGui::SetNextWindowSize(ImVec2(89, 35), ImGuiCond_Always);
        ImGui::Begin(name.c_str(), nullptr, 3);
        ImGui::Button(name.c_str(), ImVec2(84.692f, 29.952f));
        ImGui::End();
    }
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    window.swapBuffers();
    window.pollEvents();
}

// The window's kernel dispatched back to back for about `ms`, each timed and waited for: nothing
// else. Adds the wall time and the dispatches' GPU time.
void bareDispatchLoop(double ms, double& wallMs, double& gpuMs) {
    const tessel::KernelBuilder builder;
    const tessel::Choices defaults;
    const auto kernel =
        builder.build({defaults.kernel, defaults.parameters(), tessel::KernelVariant::Timed});
    tessel::GlDispatchClock clock(1);
    clock.warmUp(kernel->name(), defaults.workGroups());
    const auto start = Clock::now();
    while (msSince(start) < ms) {
        clock.start(0, kernel->name(), defaults.workGroups());
        gpuMs += clock.readMs(0);
    }
    wallMs += msSince(start);
}

struct PhaseResult {
    double constructMs = 0.0;
    double startupMs = 0.0;
    double buildMs = 0.0;
    // Timed GPU time and wall time while measuring.
    double measuredGpuMs = 0.0;
    double measuringWallMs = 0.0;
    // A series until its A/A ratio stands to +- 2 %: wall time and its dispatches' GPU time.
    double answerWallMs = 0.0;
    double answerGpuMs = 0.0;
    // The bare dispatch loop in the same process right after, as long: what no loop beats on
    // this machine at this moment.
    double answerBareWallMs = 0.0;
    double answerBareGpuMs = 0.0;
    // A click while measuring: from the release to the frame that shows it, the median of
    // clickRuns.
    double clickMs = 0.0;
    // CPU time while resting, and the wall time it was taken over.
    double idleCpuMs = 0.0;
    double idleWallMs = 0.0;
    long peakKiB = 0;
};

// How long the loops that measure run.
constexpr double measuringMs = 5000.0;
constexpr double idleMs = 10000.0;

double cpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// GPU time of every timed dispatch of the window's series, a step under way included.
double seriesGpuMs(const tessel::Application& app) {
    return app.study().engine().readGpuMs();
}

// Clicks timed while the program measures.
constexpr int clickRuns = 20;

// A click on a radio button while the loop measures, sent by xdotool from another thread as a
// person's would arrive: from the moment the command starts to the presentation of the frame
// that shows the button selected (the frame after the one that applied it), less what xdotool
// itself takes to start and send (the same command without the click, timed alone). The median
// of clickRuns, alternating two kernels.
double clickAnswerMs(tessel::Application& app, tessel::Window& window) {
    const unsigned long id = glfwGetX11Window(window.glfwHandle());
    std::vector<double> answers;
    std::vector<double> overheads;
    for (int i = 0; i < clickRuns; ++i) {
        // Measuring for a while, as a person looks before clicking.
        const auto looking = Clock::now();
        while (msSince(looking) < 300.0) {
            app.frame();
        }
        const tessel::Kernel before = app.choices().kernel;
        const char* label = before == tessel::Kernel::NBodyBroadcast ? "Generalized" : "Broadcast";
        const auto& rect = app.widgets().rects().at(label);
        const std::string move = "xdotool mousemove --window " + std::to_string(id) + " " +
                                 std::to_string(static_cast<int>(rect[0] + rect[3] / 2)) + " " +
                                 std::to_string(static_cast<int>(rect[1] + rect[3] / 2));
        const auto alone = Clock::now();
        [[maybe_unused]] const int moved = std::system(move.c_str());
        overheads.push_back(msSince(alone));
        const double sent = glfwGetTime();
        std::thread clicker([&move] {
            [[maybe_unused]] const int status = std::system((move + " click 1").c_str());
        });
        while (app.choices().kernel == before) {
            app.frame();
        }
        const double applied = app.lastPresented();
        while (app.lastPresented() == applied) {
            app.frame();
        }
        clicker.join();
        answers.push_back((app.lastPresented() - sent) * 1000.0);
    }
    return std::max(0.0, median(answers) - median(overheads));
}

PhaseResult barePhase() {
    PhaseResult result;
    const auto startup = Clock::now();
    tessel::Window window(tessel::WindowSettings{});
    glfwSwapInterval(0);
    ImGui::CreateContext();
    ImGui_ImplGlfw_InitForOpenGL(window.glfwHandle(), true);
    ImGui_ImplOpenGL3_Init("#version 440");
    bareKernelBuild();
    glFinish();
    result.constructMs = msSince(startup);
    bareGuiFrame(window);
    glFinish();
    result.startupMs = msSince(startup);
    if (startupOnly) {
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplGlfw_Shutdown();
        ImGui::DestroyContext();
        return result;
    }
    bareDispatchLoop(measuringMs, result.measuringWallMs, result.measuredGpuMs);
    std::vector<double> builds;
    for (int i = 0; i < rebuildRuns; ++i) {
        builds.push_back(bareKernelBuild());
    }
    result.buildMs = median(builds);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    return result;
}

PhaseResult programPhase() {
    PhaseResult result;
    const auto startup = Clock::now();
    tessel::Window window(tessel::WindowSettings{});
    glfwSwapInterval(0);
    tessel::Application app(window);
    glFinish();
    result.constructMs = msSince(startup);
    app.renderFrame();
    glFinish();
    result.startupMs = msSince(startup);
    if (startupOnly) {
        return result;
    }
    // The series that started with the window, from when its kernels are built (after the first
    // frame, as the loop builds them): the A/A ratio of the kernel against itself.
    app.prepareKernels();
    const auto seriesStart = Clock::now();
    while (!tessel::withinPrecision(app.timings().ratio(), 0.02)) {
        app.frame();
    }
    result.answerWallMs = msSince(seriesStart);
    result.answerGpuMs = seriesGpuMs(app);
    if (answerOnly) {
        bareDispatchLoop(std::max(result.answerWallMs, 300.0), result.answerBareWallMs,
                         result.answerBareGpuMs);
        return result;
    }
    result.clickMs = clickAnswerMs(app, window);
    // Then the loop as it runs while nothing changes.
    const double gpuBefore = seriesGpuMs(app);
    const auto measuring = Clock::now();
    while (msSince(measuring) < measuringMs) {
        app.frame();
    }
    result.measuringWallMs = msSince(measuring);
    result.measuredGpuMs = seriesGpuMs(app) - gpuBefore;
    std::vector<double> rebuilds;
    for (int i = 0; i < rebuildRuns; ++i) {
        // A new stride, as typing one does: every kernel of the table it reaches.
        tessel::Choices choices = app.choices();
        choices.stride = 2 + i;
        const auto start = Clock::now();
        app.kernels().rebuild(choices.parameters());
        glFinish();
        rebuilds.push_back(msSince(start));
    }
    result.buildMs = median(rebuilds);
    // Paused, the loop rests until a thread closes the window.
    tessel::Choices paused = app.choices();
    paused.paused = true;
    app.apply(paused);
    GLFWwindow* handle = window.glfwHandle();
    std::thread closer([handle] {
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(idleMs));
        glfwSetWindowShouldClose(handle, GLFW_TRUE);
        glfwPostEmptyEvent();
    });
    const double cpuBefore = cpuMs();
    const auto resting = Clock::now();
    app.run();
    result.idleWallMs = msSince(resting);
    result.idleCpuMs = cpuMs() - cpuBefore;
    closer.join();
    return result;
}

// A sweep of strides 0 to 64 of the window's kernel, as a user would start it: with a
// precision, its rows end once their ratio stands; with none, each takes a fixed count.
tessel::SweepOptions sweepOptions(double precision, int runs) {
    tessel::SweepOptions options;
    options.kernels = {tessel::Kernel::NBodyGeneralized};
    options.stride = {0, 64, 1, 1, {}};
    options.precision = precision;
    options.runs = runs;
    return options;
}

// Pairs a row of the sweep with a precision takes at most, as a user would bound it.
constexpr int sweepRunCap = 1000;

// The sweep's wall time, and the most runs any of its rows took.
struct SweepResult {
    double wallMs = 0.0;
    int mostRuns = 0;
    // GPU time of its timed dispatches, the references' included.
    double dispatchMs = 0.0;
};

SweepResult timedSweep(const tessel::SweepOptions& given) {
    tessel::SweepOptions options = given;
    char path[] = "/tmp/bench-sweep-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        std::exit(1);
    }
    close(fd);
    options.csvPath = path;
    // The table goes nowhere; the bench prints its own figures.
    std::fflush(stdout);
    const int savedStdout = dup(STDOUT_FILENO);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        std::exit(1);
    }
    SweepResult result;
    const auto start = Clock::now();
    tessel::SweepCost cost;
    const int code = tessel::runSweep(options, &cost);
    result.wallMs = msSince(start);
    result.dispatchMs = cost.dispatchMs;
    std::fflush(stdout);
    dup2(savedStdout, STDOUT_FILENO);
    close(savedStdout);
    if (code != 0) {
        std::exit(1);
    }
    std::ifstream csv(path);
    std::string line;
    std::getline(csv, line);
    std::vector<std::string> header;
    std::stringstream names(line);
    for (std::string name; std::getline(names, name, ',');) {
        header.push_back(name);
    }
    const auto runsColumn = std::find(header.begin(), header.end(), "runs") - header.begin();
    while (std::getline(csv, line)) {
        // No field before the runs column holds a comma.
        std::stringstream fields(line);
        std::string field;
        for (long i = 0; i <= runsColumn && std::getline(fields, field, ','); ++i) {
        }
        result.mostRuns = std::max(result.mostRuns, std::atoi(field.c_str()));
    }
    std::remove(path);
    return result;
}

// Runs a phase in a child process of its own, so that start-up includes the driver's start and
// the peak memory is the phase's alone.
PhaseResult inChild(PhaseResult (*phase)()) {
    int fds[2];
    // Output buffered before the fork would be written by both processes.
    std::fflush(stdout);
    if (pipe(fds) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        PhaseResult result = phase();
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        result.peakKiB = usage.ru_maxrss;
        [[maybe_unused]] const auto written = write(fds[1], &result, sizeof(result));
        _exit(0);
    }
    close(fds[1]);
    PhaseResult result;
    const auto got = read(fds[0], &result, sizeof(result));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (got != static_cast<ssize_t>(sizeof(result)) || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "a benchmark phase failed\n");
        std::exit(1);
    }
    return result;
}

// Pairs an A/A stream needs until its ratio stands to +- 2 %: the paired estimate and the ratio
// of medians, both fed the same pairs of the window's kernel against itself (at a quarter of the
// default shared size, so that a pair is quick), looked at every fifth pair.
struct AnswerResult {
    int pairedPairs = 0;
    int medianPairs = 0;
};

constexpr int answerPairCap = 4000;

AnswerResult answerPairs() {
    const auto child = [] {
        PhaseResult result;
        tessel::Window window(tessel::WindowSettings{});
        const tessel::KernelBuilder builder;
        tessel::Choices choices;
        choices.sharedSize = tessel::validatedSize("1024", tessel::maxSharedSize);
        const auto kernel =
            builder.build({choices.kernel, choices.parameters(), tessel::KernelVariant::Timed});
        tessel::GlDispatchClock clock;
        tessel::TimingEngine engine(clock);
        int paired = 0;
        int medians = 0;
        for (int pairs = 1; pairs <= answerPairCap && (paired == 0 || medians == 0); ++pairs) {
            engine.advance(kernel->name(), kernel->name(), choices.workGroups(), 1,
                           std::numeric_limits<float>::infinity());
            if (pairs % 5 != 0) {
                continue;
            }
            engine.collect(true);
            const auto& k = engine.series().kernelSamples();
            const auto& r = engine.series().referenceSamples();
            if (paired == 0 && tessel::withinPrecision(tessel::pairedRatio(k, r), 0.02)) {
                paired = pairs;
            }
            if (medians == 0 && tessel::withinPrecision(tessel::ratioOfMedians(k, r), 0.02)) {
                medians = pairs;
            }
        }
        // Carried home in two fields the phase already has.
        result.measuredGpuMs = paired == 0 ? answerPairCap : paired;
        result.measuringWallMs = medians == 0 ? answerPairCap : medians;
        return result;
    };
    const PhaseResult got = inChild(child);
    return {static_cast<int>(got.measuredGpuMs), static_cast<int>(got.measuringWallMs)};
}

// Whether the driver here compiles side by side, asked in a process of its own.
bool parallelCompiles() {
    const auto child = [] {
        PhaseResult result;
        tessel::Window window(tessel::WindowSettings{});
        result.buildMs = tessel::KernelBuilder().buildsSideBySide() ? 1.0 : 0.0;
        return result;
    };
    return inChild(child).buildMs > 0.5;
}

} // namespace

int main(int argc, char** argv) {
    // "inspect": the inspection's lines alone, with no display needed.
    if (argc >= 2 && std::string(argv[1]) == "inspect") {
        inspectBench("tests/fixtures/inspect");
        modelBench(TESSEL_PROGRAM, TESSEL_PLAIN_MODEL);
        return 0;
    }
    // "startup": the start-up, rebuild and measuring lines only, without the sweeps' minutes.
    const bool withSweeps = argc < 2 || std::string(argv[1]) != "startup";
    // Compile times are the driver's real work, not a cache hit.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    statistics();
    PhaseResult bare = inChild(barePhase);
    PhaseResult program = inChild(programPhase);
    std::vector<double> bareStartups{bare.startupMs};
    std::vector<double> programStartups{program.startupMs};
    std::vector<double> bareConstructs{bare.constructMs};
    std::vector<double> programConstructs{program.constructMs};
    std::vector<PhaseResult> answers{program};
    startupOnly = true;
    for (int i = 1; i < startupRuns; ++i) {
        const PhaseResult b = inChild(barePhase);
        const PhaseResult p = inChild(programPhase);
        bareStartups.push_back(b.startupMs);
        programStartups.push_back(p.startupMs);
        bareConstructs.push_back(b.constructMs);
        programConstructs.push_back(p.constructMs);
    }
    startupOnly = false;
    // Apart from the start-ups, so that neither process's work reaches into the other's figure.
    answerOnly = true;
    for (int i = 1; i < startupRuns; ++i) {
        answers.push_back(inChild(programPhase));
    }
    answerOnly = false;
    bare.startupMs = median(bareStartups);
    program.startupMs = median(programStartups);
    bare.constructMs = median(bareConstructs);
    program.constructMs = median(programConstructs);
    // The fixed count is the most any row needed to stand, so every row is as narrow or more.
    SweepResult early;
    SweepResult fixed;
    AnswerResult answer;
    if (withSweeps) {
        early = timedSweep(sweepOptions(0.02, sweepRunCap));
        fixed = timedSweep(sweepOptions(0.0, early.mostRuns));
        answer = answerPairs();
    }
    std::printf("compiles: %s\n", parallelCompiles()
                                      ? "side by side (GL_KHR_parallel_shader_compile)"
                                      : "one after the other");
    report("rebuild of the kernels vs bare serial compile and link", program.buildMs, bare.buildMs,
           "<= 0.6");
    report("start-up to first presented frame vs bare program", program.startupMs, bare.startupMs,
           "<= 1.1");
    if (withSweeps) {
        report("sweep 0:64 at --precision 0.02 vs fixed --runs for the same widths", early.wallMs,
               fixed.wallMs, "<= 0.5");
        std::printf("%-58s %10d runs\n", "  (fixed --runs, the most a row needed)", fixed.mostRuns);
        report("stride sweep 0:64, fixed --runs: wall vs its dispatches' GPU time", fixed.wallMs,
               fixed.dispatchMs, "<= 1.15");
        std::printf("%-58s %10d    vs %10d     ratio %6.2f  (target <= 0.4)\n",
                    "pairs to an A/A answer (+-2 %): paired vs ratio of medians",
                    answer.pairedPairs, answer.medianPairs,
                    static_cast<double>(answer.pairedPairs) / answer.medianPairs);
    }
    const double programShare = program.measuredGpuMs / program.measuringWallMs;
    const double bareShare = bare.measuredGpuMs / bare.measuringWallMs;
    std::printf("%-58s %10.3f    vs %10.3f     ratio %6.2f  (target >= 0.9)\n",
                "measuring share: timed GPU / wall vs bare dispatch loop", programShare, bareShare,
                programShare / bareShare);
    std::printf("%-58s %10.4f of one core           (target <= 0.02)\n",
                "idle: CPU time over 10 s paused", program.idleCpuMs / program.idleWallMs);
    // Each answer's wall over its GPU time against the bare loop's, measured in the same process
    // right after: on a loaded machine no loop reaches its GPU time, the bare one neither. The
    // process whose quotient is the median, and every process's quotient.
    std::vector<PhaseResult> paired;
    for (const PhaseResult& a : answers) {
        if (a.answerBareGpuMs > 0.0) {
            paired.push_back(a);
        }
    }
    const auto overBare = [](const PhaseResult& a) {
        return (a.answerWallMs / a.answerGpuMs) / (a.answerBareWallMs / a.answerBareGpuMs);
    };
    std::sort(paired.begin(), paired.end(), [&](const PhaseResult& a, const PhaseResult& b) {
        return overBare(a) < overBare(b);
    });
    if (!paired.empty()) {
        const PhaseResult& middle = paired[paired.size() / 2];
        const double answerShare = middle.answerWallMs / middle.answerGpuMs;
        const double bareShare = middle.answerBareWallMs / middle.answerBareGpuMs;
        std::printf("%-58s %10.3f    vs %10.3f     ratio %6.2f  (target <= 1.05)\n",
                    "A/A answer (+-2 %): its wall / GPU vs the bare loop's", answerShare, bareShare,
                    answerShare / bareShare);
        std::printf("%-58s", "  (every process's quotient:");
        for (const PhaseResult& a : paired) {
            std::printf(" %.2f", overBare(a));
        }
        std::printf(")\n");
    }
    std::printf("%-58s %10.1f ms                       (median of %d)\n",
                "a click answered while measuring, less xdotool's own time", program.clickMs,
                clickRuns);
    // Without the first frame:
    report("start-up before the first frame vs bare program", program.constructMs, bare.constructMs,
           "for reference");
    std::printf("%-58s %10ld KiB vs %8ld KiB  ratio %6.2f\n", "peak memory vs bare program",
                program.peakKiB, bare.peakKiB,
                static_cast<double>(program.peakKiB) / static_cast<double>(bare.peakKiB));
    return 0;
}
