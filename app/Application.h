#pragma once

#include "app/FrameLimiter.h"
#include "app/Measurements.h"
#include "app/RunStatistics.h"
#include "app/Stopwatch.h"
#include "experiments/ClockProbe.h"
#include "experiments/KernelSet.h"
#include "gui/Gui.h"
#include "gui/RelativeRect.h"
#include "platform/GpuBuffer.h"
#include "platform/TimerQuery.h"
#include "platform/VertexArray.h"
#include "platform/Window.h"
#include "shaders/ShaderFolder.h"
#include "shaders/ShaderProgram.h"

#include <vector>

namespace tessel {

// Everything the program builds after its window, in construction order: members are
// destroyed in reverse, all before the window that holds the context.
class Application {
public:
    // Reads its GLSL from the shader folder given.
    explicit Application(Window& window, const std::string& shaderFolder = checkoutShaderFolder);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Runs frames until the window is closed.
    void run();
    // One frame: time the selected kernel, draw the edges and the GUI, present, poll, pace.
    void frame();
    // The same frame without the pacing at its end.
    void renderFrame();

    RunStatistics& statistics() { return runStatistics; }
    Measurements& measurements() { return measured; }
    KernelSet& kernels() { return kernelSet; }
    // The mean of the last frame's timed dispatches in ms, for callers that inspect timing.
    float lastSample() const { return lastSampleMs; }
    // The GPU time of every dispatch the last frame timed, the reference's included, in ms.
    float lastTimedGpu() const { return lastTimedGpuMs; }

private:
    void benchmarkSelectedKernel();
    // One timed dispatch span of the bound program: barriers, dispatch, barriers; in ms.
    float timedDispatch(GLuint groups);
    // Moves the running series into the table when the statistics were emptied.
    void finishSeriesIfReset();
    void measureCycles(std::int32_t slot, GLuint groups);
    void drawEdges();
    void saveCsv();
    void saveScreenshot();
    // The back buffer's pixels as RGB rows, the top row first.
    std::vector<unsigned char> windowPixels(int width, int height);

    Window& window;
    RelativeRect settingsRect;
    Gui gui;
    ShaderProgram edgeProgram;
    bool edgeProgramBuilt;
    KernelSet kernelSet;
    bool kernelsBuilt;
    RunStatistics runStatistics;
    VertexArray edgeVertexArray;
    TimerQuery timerQuery;
    std::vector<float> randomData;
    GpuBuffer dataBuffer;
    Stopwatch stopwatch;
    FrameLimiter frameLimiter;
    Measurements measured;
    ClockProbe clockProbe;
    double lastCycleTime = -1.0;
    std::uint64_t frameNumber = 0;
    std::uint64_t framesRendered = 0;
    // When to give freed memory back to the system; 0 for nothing pending.
    double trimAfter = 0.0;
    float lastSampleMs = 0.0f;
    float lastTimedGpuMs = 0.0f;
};

// The program: window, start-up, frames until the window is closed, shut-down, with the GLSL
// from --shader-dir (empty when not given), shader/ or the installed folder. Any error is
// reported as "ERR: " + its message on standard error after everything has been destroyed,
// followed, on a terminal, by a wait for Enter; returns the exit code.
int runProgram(const std::string& givenShaderFolder = "");

} // namespace tessel
