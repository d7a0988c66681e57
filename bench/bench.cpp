// Figures of what users wait for, each measured side by side with a baseline in the same run so
// that a noisy machine does not mislead. Run from the folder that holds shader/, with a display.
#include "app/Application.h"
#include "app/Sweep.h"
#include "experiments/KernelSet.h"
#include "measure/RunStatistics.h"
#include "platform/Window.h"

#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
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
constexpr int startupRuns = 5;
// Set in the parent before the further start-up processes: a phase then ends after its first
// frame.
bool startupOnly = false;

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
                                   "#define SHARED_MEM_SIZE 4096\n#define LOCAL_SIZE 64\n#line 1\n";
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

struct PhaseResult {
    double constructMs = 0.0;
    double startupMs = 0.0;
    double frameMs = 0.0;
    double buildMs = 0.0;
    double probeMs = 0.0;
    long peakKiB = 0;
};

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
    std::vector<double> frames;
    for (int i = 0; i < 40; ++i) {
        const auto start = Clock::now();
        bareGuiFrame(window);
        glFinish();
        frames.push_back(msSince(start));
    }
    std::vector<double> builds;
    for (int i = 0; i < rebuildRuns; ++i) {
        builds.push_back(bareKernelBuild());
    }
    result.frameMs = median(frames);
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
    std::vector<double> frames;
    for (int i = 0; i < 40; ++i) {
        const auto start = Clock::now();
        app.renderFrame();
        glFinish();
        // Less the GPU time that the timer queries report, the reference's included.
        frames.push_back(msSince(start) - static_cast<double>(app.timings().lastStepGpu()));
    }
    std::vector<double> rebuilds;
    for (int i = 0; i < rebuildRuns; ++i) {
        // A new stride, as typing one does: the six kernels, not the references.
        tessel::Choices choices = app.choices();
        choices.stride = 2 + i;
        const auto start = Clock::now();
        app.kernels().rebuild(choices.parameters());
        glFinish();
        rebuilds.push_back(msSince(start));
    }
    result.frameMs = median(frames);
    result.buildMs = median(rebuilds);
    return result;
}

// A sweep of 34 strides of one kernel with 3 runs, as a user would start it: its wall time from
// start to end against what it must spend anyway, its compiles and its timed dispatches.
PhaseResult sweepPhase() {
    PhaseResult result;
    tessel::SweepOptions options;
    options.kernels = {tessel::Kernel::NBodyGeneralized};
    options.stride = {0, 33, 1};
    options.runs = 3;
    // The table goes nowhere; the bench prints its own figures.
    std::fflush(stdout);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        std::exit(1);
    }
    tessel::SweepCost cost;
    const auto start = Clock::now();
    if (tessel::runSweep(options, &cost) != 0) {
        std::exit(1);
    }
    result.startupMs = msSince(start);
    result.buildMs = cost.compileMs + cost.dispatchMs;
    result.probeMs = cost.probeMs;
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

int main() {
    // Compile times are the driver's real work, not a cache hit.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    statistics();
    PhaseResult bare = inChild(barePhase);
    PhaseResult program = inChild(programPhase);
    std::vector<double> bareStartups{bare.startupMs};
    std::vector<double> programStartups{program.startupMs};
    std::vector<double> bareConstructs{bare.constructMs};
    std::vector<double> programConstructs{program.constructMs};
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
    bare.startupMs = median(bareStartups);
    program.startupMs = median(programStartups);
    bare.constructMs = median(bareConstructs);
    program.constructMs = median(programConstructs);
    const PhaseResult sweep = inChild(sweepPhase);
    std::printf("compiles: %s\n", parallelCompiles()
                                      ? "side by side (GL_KHR_parallel_shader_compile)"
                                      : "one after the other");
    report("rebuild of the six kernels vs bare serial compile and link", program.buildMs,
           bare.buildMs, "<= 0.6");
    report("start-up to first presented frame vs bare program", program.startupMs, bare.startupMs,
           "<= 1.1");
    report("sweep of 34 strides x 3 runs: wall vs its compiles + dispatches", sweep.startupMs,
           sweep.buildMs, "<= 1.3");
    // What the target leaves out: the recording and clock runs, whose code the driver may
    // generate at their first dispatch.
    report("sweep: wall vs compiles + dispatches + recording and clock runs", sweep.startupMs,
           sweep.buildMs + sweep.probeMs, "for reference");
    report("frame with reference, less GPU time, vs bare 33-window frame", program.frameMs,
           bare.frameMs, "<= 1.1");
    // The program's first frame also dispatches and times the kernel five times, which makes the
    // driver compile it; the bare program never dispatches. Without the first frame:
    report("start-up before the first frame vs bare program", program.constructMs, bare.constructMs,
           "for reference");
    std::printf("%-58s %10ld KiB vs %8ld KiB  ratio %6.2f\n", "peak memory vs bare program",
                program.peakKiB, bare.peakKiB,
                static_cast<double>(program.peakKiB) / static_cast<double>(bare.peakKiB));
    return 0;
}
