#include "app/Application.h"

#include "gui/ConflictPicture.h"
#include "gui/NodeGraph.h"
#include "platform/Diagnostics.h"

#include <cstdlib>
#include <iostream>
#include <stdexcept>

namespace tessel {
namespace {

// Timings arrive as nanoseconds and are shown in milliseconds.
constexpr float nanosecondsToMs = 1e-6f;

std::vector<float> makeRandomData(const std::string& sizeText) {
    // Never seeded: every start fills the buffer with the same values.
    std::vector<float> data(static_cast<std::size_t>(std::stoi(sizeText)));
    for (float& value : data) {
        value = static_cast<float>(std::rand());
    }
    return data;
}

bool buildEdgeProgram(ShaderProgram& program) {
    program.addShaderFile(GL_VERTEX_SHADER, "shader/vertex.glsl");
    program.addShaderFile(GL_FRAGMENT_SHADER, "shader/fragment.glsl");
    program.link();
    return true;
}

bool buildKernels(KernelSet& kernels) {
    kernels.rebuild();
    return true;
}

std::int32_t byteSize(const std::vector<float>& data) {
    return static_cast<std::int32_t>(data.size() * sizeof(float));
}

} // namespace

Application::Application(Window& window)
    : window(window), settingsRect(window, 0.0f, 0.0f, 0.28f, 1.0f), gui(window), edgeProgram(),
      edgeProgramBuilt(buildEdgeProgram(edgeProgram)), kernelSet(),
      kernelsBuilt(buildKernels(kernelSet)), runStatistics(), edgeVertexArray(),
      timerQuery(GL_TIME_ELAPSED), randomData(makeRandomData(KernelSet::sharedMemorySize())),
      dataBuffer(GL_SHADER_STORAGE_BUFFER, byteSize(randomData), randomData.data(), 0), stopwatch(),
      frameLimiter(stopwatch, 60) {
    edgeVertexArray.setAttributeFormat(10, 5, GL_FLOAT, 2, 0);
    edgeVertexArray.setAttributeFormat(11, 6, GL_FLOAT, 3, 0);
    window.onKeyPress = [](Window::Key) {};
    window.onKeyRelease = [](Window::Key) {};
    window.onResize = [this](int, int) {
        settingsRect.update(this->window);
        updateNodeLayout(this->window);
    };
    window.onCursorMove = [](float, float, float, float) {};
    window.onButtonPress = [](Window::Button, float, float) {};
    glClearColor(0.2f, 0.2f, 0.2f, 0.0f);
    ConflictPicture::update(runStatistics, window, kernelSet);
    stopwatch.start();
}

Application::~Application() {
    // The resize handler refers to this object.
    window.onResize = nullptr;
}

void Application::run() {
    while (window.isOpen()) {
        frame();
    }
}

void Application::frame() {
    renderFrame();
    stopwatch.stop();
    stopwatch.computeElapsed();
    frameLimiter.wait();
    stopwatch.start();
}

void Application::renderFrame() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    benchmarkSelectedKernel();
    drawEdges();
    gui.draw(window, settingsRect, kernelSet, runStatistics);
    window.swapBuffers();
    window.pollEvents();
}

void Application::benchmarkSelectedKernel() {
    const std::int32_t slot = kernelSet.selected();
    // The settings window never selects outside the six slots; should anything else write one,
    // the frame is not timed rather than index past the programs.
    if (!KernelSet::isValidSlot(slot)) {
        return;
    }
    const auto groups = static_cast<GLuint>(KernelSet::workGroupCount());
    glUseProgram(kernelSet.programs()[static_cast<std::size_t>(slot)]->name());
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, dataBuffer.name());
    float sumMs = 0.0f;
    const std::int32_t repetitions = kernelSet.repetitions();
    for (std::int32_t i = 0; i < repetitions; ++i) {
        timerQuery.begin();
        // Both barriers lie inside the timed span and cost nothing on a GPU, where the previous
        // dispatch has finished already. A driver that defers work (llvmpipe) otherwise starts
        // the query after the dispatch has run, or ends it before, and reports only the cost of
        // queuing it.
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        glDispatchCompute(groups, 1, 1);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        timerQuery.end();
        sumMs += static_cast<float>(timerQuery.result()) * nanosecondsToMs;
    }
    lastSampleMs = sumMs / static_cast<float>(repetitions);
    runStatistics.add(lastSampleMs);
}

void Application::drawEdges() {
    edgeVertexArray.bind();
    for (const EdgeMesh& mesh : edges()) {
        const auto positions = mesh.positionData();
        const auto colors = mesh.colorData();
        GpuBuffer positionBuffer(GL_ARRAY_BUFFER, static_cast<std::int32_t>(sizeof(positions)),
                                 positions.data(), 0);
        GpuBuffer colorBuffer(GL_ARRAY_BUFFER, static_cast<std::int32_t>(sizeof(colors)),
                              colors.data(), 0);
        glBindVertexBuffer(10, positionBuffer.name(), 0, 8);
        glBindVertexBuffer(11, colorBuffer.name(), 0, 12);
        glUseProgram(edgeProgram.name());
        glDrawArrays(GL_TRIANGLE_STRIP, 0, positionBuffer.size() / 8);
    }
}

int runProgram() {
    std::string error;
    try {
        const WindowSettings settings;
        Window window(settings);
        glfwSwapInterval(0);
        Application application(window);
        application.run();
    } catch (const std::exception& e) {
        error = e.what();
    }
    // The window is gone: an error its teardown kept is reported now, unless an earlier one is.
    const std::string shutdownError = takeShutdownGlError();
    if (error.empty()) {
        error = shutdownError;
    }
    if (error.empty()) {
        return 0;
    }
    std::cerr << "ERR: " << error << '\n' << std::flush;
    std::cin.get();
    return 1;
}

} // namespace tessel
