#include "app/Application.h"

#include "app/Exporter.h"
#include "app/SettingsFile.h"
#include "app/SweepOptions.h"
#include "app/TimedDispatch.h"
#include "experiments/AccessPattern.h"
#include "gui/ConflictPicture.h"
#include "gui/NodeGraph.h"
#include "gui/SettingsWindow.h"
#include "platform/Diagnostics.h"

#include <cstdlib>
#include <ctime>
#include <iostream>
#include <malloc.h>
#include <stdexcept>
#include <unistd.h>

namespace tessel {
namespace {

// As many floats as the largest shared size: the kernels index it modulo the shared size, which
// a user (or the saved settings) may raise after the start.
constexpr std::size_t dataWords = 4096;

std::vector<float> makeRandomData() {
    // Never seeded: every start fills the buffer with the same values.
    std::vector<float> data(dataWords);
    for (float& value : data) {
        value = static_cast<float>(std::rand());
    }
    return data;
}

bool buildEdgeProgram(ShaderProgram& program, const std::string& folder) {
    program.addShaderFile(GL_VERTEX_SHADER, shaderPath(folder, "vertex.glsl"));
    program.addShaderFile(GL_FRAGMENT_SHADER, shaderPath(folder, "fragment.glsl"));
    program.link();
    return true;
}

bool buildKernels(KernelSet& kernels) {
    kernels.rebuild();
    return true;
}

// GPU time a frame may spend on timed dispatches.
constexpr float frameBudgetMs = 500.0f;

std::int32_t byteSize(const std::vector<float>& data) {
    return static_cast<std::int32_t>(data.size() * sizeof(float));
}

std::string glText(GLenum name) {
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    return text != nullptr ? text : "";
}

// The choices as they stand, to be restored at the next start.
SavedSettings currentSettings(const KernelSet& kernels) {
    SavedSettings s;
    s.experiment = SettingsWindow::experiment();
    s.slot = kernels.selected();
    s.baseIndex = KernelSet::baseIndex();
    s.stride = KernelSet::stride();
    s.sharedSize = KernelSet::sharedMemorySize();
    s.localSize = KernelSet::localSize();
    s.banks = AccessPattern::bankCount();
    return s;
}

// The program-wide values a saved choice sets before the kernels are built; the slot goes to
// the kernel set once it exists.
void applySettings(const SavedSettings& s) {
    SettingsWindow::experiment() = s.experiment;
    KernelSet::baseIndex() = s.baseIndex;
    KernelSet::stride() = s.stride;
    KernelSet::setSharedMemorySize(s.sharedSize);
    KernelSet::setLocalSize(s.localSize);
    AccessPattern::bankCount() = s.banks;
    // The flags the radio buttons would have left for this slot.
    AccessPattern::linear() = s.slot == 0;
    AccessPattern::consecutive() = s.slot == 1;
    AccessPattern::broadcast() = s.slot == 3 || s.slot == 5;
}

} // namespace

Application::Application(Window& window, const std::string& shaderFolder)
    : window(window), settingsRect(window, 0.0f, 0.0f, 0.28f, 1.0f), gui(window), edgeProgram(),
      edgeProgramBuilt(buildEdgeProgram(edgeProgram, shaderFolder)), kernelSet(shaderFolder),
      kernelsBuilt(buildKernels(kernelSet)), runStatistics(), edgeVertexArray(),
      timerQuery(GL_TIME_ELAPSED), randomData(makeRandomData()),
      dataBuffer(GL_SHADER_STORAGE_BUFFER, byteSize(randomData), randomData.data(), 0), stopwatch(),
      frameLimiter(stopwatch, 60), clockProbe(shaderFolder) {
    edgeVertexArray.setAttributeFormat(10, 5, GL_FLOAT, 2, 0);
    edgeVertexArray.setAttributeFormat(11, 6, GL_FLOAT, 3, 0);
    window.onKeyPress = [](Window::Key) {};
    window.onKeyRelease = [](Window::Key) {};
    window.onResize = [this](int, int) {
        settingsRect.update(this->window);
        updateNodeLayout(this->window);
        trimAfter = glfwGetTime() + 0.5;
    };
    window.onCursorMove = [](float, float, float, float) {};
    window.onButtonPress = [](Window::Button, float, float) {};
    glClearColor(0.2f, 0.2f, 0.2f, 0.0f);
    measured.renderer = describeRenderer(glText(GL_RENDERER), glText(GL_VERSION));
    measured.softwareRenderer = isSoftwareRenderer(measured.renderer.renderer);
    measured.clockAvailable = ClockProbe::available();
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
    // What the user did just before closing still counts: a size confirmed with Enter, Ctrl+S,
    // F12. The queue hands it out a frame at a time; a bound keeps the close prompt whatever
    // keeps arriving.
    for (int drained = 0; drained < 64 && gui.inputPending(); ++drained) {
        frame();
    }
}

void Application::frame() {
    renderFrame();
    // Resizes and rebuilds free many blocks of the driver's that the C library keeps for reuse:
    // once things have settled for a moment, they are given back to the system.
    if (trimAfter > 0.0 && glfwGetTime() >= trimAfter) {
        trimAfter = 0.0;
        malloc_trim(0);
    }
    stopwatch.stop();
    stopwatch.computeElapsed();
    frameLimiter.wait();
    stopwatch.start();
}

void Application::renderFrame() {
    if (framesRendered == 1) {
        // Rebuilds from now on compile side by side; the first frame did not wait for the
        // contexts.
        window.contextThreads();
    }
    // The first frame is presented at once; timing, and the driver's compile at the first
    // dispatch, start with the second.
    if (framesRendered++ > 0) {
        benchmarkSelectedKernel();
    }
    // Cleared after the timing: a driver that defers work (llvmpipe) would otherwise do the
    // clear inside the first timed span.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawEdges();
    gui.draw(window, settingsRect, kernelSet, runStatistics, measured);
    // The back buffer holds what the swap is about to show.
    if (measured.screenshotRequested) {
        measured.screenshotRequested = false;
        saveScreenshot();
    }
    window.swapBuffers();
    if (measured.saveRequested) {
        measured.saveRequested = false;
        saveCsv();
    }
    window.pollEvents();
}

void Application::benchmarkSelectedKernel() {
    const std::int32_t slot = kernelSet.selected();
    // The settings window never selects outside the six slots; should anything else write one,
    // the frame is not timed rather than index past the programs.
    if (!KernelSet::isValidSlot(slot)) {
        return;
    }
    finishSeriesIfReset();
    SeriesSummary& current = measured.current;
    current.kernel = kernelNameOfSlot(slot);
    current.pattern = SettingsWindow::patternName(slot);
    current.baseIndex = KernelSet::baseIndex();
    current.stride = KernelSet::stride();
    current.sharedSize = KernelSet::sharedMemorySize();
    current.localSize = KernelSet::localSize();
    current.banks = AccessPattern::bankCount();
    measured.selectionIsReference =
        KernelSet::isOwnReference(slot, current.baseIndex, current.stride);

    const auto groups = static_cast<GLuint>(KernelSet::workGroupCount());
    glUseProgram(kernelSet.programs()[static_cast<std::size_t>(slot)]->name());
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, dataBuffer.name());
    // The window must answer within about half a second whatever the sizes: after the first
    // dispatch, another is timed only while the frame's projected GPU time stays in budget. A
    // single dispatch that alone takes longer is still timed once a frame.
    float sumMs = 0.0f;
    std::int32_t timed = 0;
    const std::int32_t repetitions = kernelSet.repetitions();
    while (timed < repetitions &&
           (timed == 0 ||
            sumMs / static_cast<float>(timed) * static_cast<float>(timed + 1) <= frameBudgetMs)) {
        sumMs += timedDispatch(groups);
        ++timed;
    }
    lastSampleMs = sumMs / static_cast<float>(timed);
    lastTimedGpuMs = sumMs;
    measured.dispatchesTimed = timed;
    measured.dispatchesPlanned = repetitions;
    runStatistics.add(lastSampleMs);
    const bool sampleKept =
        measured.selectedSamples.size() < static_cast<std::size_t>(RunStatistics::runLimit);
    if (sampleKept) {
        measured.selectedSamples.push_back(lastSampleMs);
    }

    // The conflict-free twin in the same frame, so that drift and load touch both alike; for a
    // slow kernel only when it fits the budget, or every fourth frame.
    ++frameNumber;
    if (sumMs + lastSampleMs <= frameBudgetMs || frameNumber % 4 == 0) {
        glUseProgram(kernelSet.reference(slot).name());
        const float referenceMs = timedDispatch(groups);
        lastTimedGpuMs += referenceMs;
        measured.reference.add(referenceMs);
        if (measured.referenceSamples.size() < static_cast<std::size_t>(RunStatistics::runLimit)) {
            measured.referenceSamples.push_back(referenceMs);
        }
    }
    // Sorting both series costs more as they grow: every frame while they are short, then every
    // 16th.
    if (sampleKept &&
        (measured.selectedSamples.size() < 512 || measured.selectedSamples.size() % 16 == 0)) {
        measured.ratio = ratioOfMedians(measured.selectedSamples, measured.referenceSamples);
    }
    // The clock variants run the whole workload too: not while a kernel is slow.
    if (lastSampleMs * 2.0f <= frameBudgetMs) {
        measureCycles(slot, groups);
    }
    glUseProgram(0);
}

float Application::timedDispatch(GLuint groups) {
    return timedDispatchMs(timerQuery, groups);
}

void Application::finishSeriesIfReset() {
    if (runStatistics.runs() != 0 || measured.selectedSamples.empty()) {
        return;
    }
    // A new series follows a change, often a rebuild.
    trimAfter = glfwGetTime() + 0.5;
    measured.history.add(
        summarize(measured.current, measured.selectedSamples, measured.referenceSamples));
    measured.selectedSamples.clear();
    measured.referenceSamples.clear();
    measured.reference.reset();
    measured.ratio = RatioEstimate();
    measured.cyclesSelected.reset();
    measured.cyclesReference.reset();
    lastCycleTime = -1.0;
}

void Application::measureCycles(std::int32_t slot, GLuint groups) {
    measured.clockApplies = ClockProbe::appliesTo(slot);
    if (!measured.clockAvailable || !measured.clockApplies) {
        return;
    }
    // Outside the timed spans, and a few times a second at most. The clock variants are built
    // for the parameters at hand, so none is built before they have stood for two seconds:
    // typing a number would otherwise build one for every keystroke.
    const double now = glfwGetTime();
    if (lastCycleTime < 0.0) {
        lastCycleTime = now + 1.5;
    }
    if (now - lastCycleTime < 0.5) {
        return;
    }
    lastCycleTime = now;
    KernelParameters p = KernelSet::parameters();
    measured.cyclesSelected = clockProbe.measure(slot, p, dataBuffer.name(), groups);
    p.baseIndex = 0;
    p.stride = 1;
    measured.cyclesReference =
        clockProbe.measure(KernelSet::referenceSlot(slot), p, dataBuffer.name(), groups);
}

void Application::saveCsv() {
    std::vector<SeriesSummary> rows(measured.history.entries().begin(),
                                    measured.history.entries().end());
    rows.push_back(
        summarize(measured.current, measured.selectedSamples, measured.referenceSamples));
    const std::string stem = unusedStem(exportStem(std::time(nullptr)), {".csv", "-samples.csv"});
    std::string error = writeTextFile(stem + ".csv", seriesCsv(measured.renderer, rows));
    if (error.empty()) {
        error = writeTextFile(stem + "-samples.csv",
                              samplesCsv(measured.selectedSamples, measured.referenceSamples));
    }
    measured.exportFailed = !error.empty();
    measured.exportMessage =
        error.empty() ? "saved " + stem + ".csv and " + stem + "-samples.csv" : error;
    std::cerr << (error.empty() ? "INF: " : "WAR: ") << measured.exportMessage << '\n';
}

void Application::saveScreenshot() {
    std::string error;
    std::string path;
    try {
        const auto width = static_cast<int>(window.width());
        const auto height = static_cast<int>(window.height());
        GLint largest = 0;
        glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &largest);
        if (width > largest || height > largest) {
            error = "could not save the window: " + std::to_string(width) + " x " +
                    std::to_string(height) + " pixels is larger than the driver's largest image, " +
                    std::to_string(largest) + " x " + std::to_string(largest);
        } else {
            const std::vector<unsigned char> pixels = windowPixels(width, height);
            path = unusedStem(exportStem(std::time(nullptr)), {".png"}) + ".png";
            error = writePng(path, width, height, pixels);
        }
    } catch (const std::exception& e) {
        // The window's pixels could not be had (memory, a driver limit): the export fails, the
        // program goes on.
        error = std::string("could not save the window: ") + e.what();
    }
    measured.exportFailed = !error.empty();
    measured.exportMessage = error.empty() ? "saved " + path : error;
    std::cerr << (error.empty() ? "INF: " : "WAR: ") << measured.exportMessage << '\n';
}

std::vector<unsigned char> Application::windowPixels(int width, int height) {
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) *
                                      static_cast<std::size_t>(height) * 3);
    // The window's buffer may be multisampled: a blit into a single-sample renderbuffer resolves
    // it the way the swap does, so the file holds the pixels as shown.
    struct ResolveTarget {
        GLuint resolved = 0;
        GLuint framebuffer = 0;
        ~ResolveTarget() {
            GlRaiseSuspension suspension;
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glDeleteFramebuffers(1, &framebuffer);
            glDeleteRenderbuffers(1, &resolved);
        }
    } target;
    GLuint& resolved = target.resolved;
    GLuint& framebuffer = target.framebuffer;
    glGenRenderbuffers(1, &resolved);
    glBindRenderbuffer(GL_RENDERBUFFER, resolved);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, resolved);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    // GL's rows start at the bottom, the file's at the top.
    const std::size_t row = static_cast<std::size_t>(width) * 3;
    for (int y = 0; y < height / 2; ++y) {
        std::swap_ranges(pixels.begin() + static_cast<long>(y * row),
                         pixels.begin() + static_cast<long>((y + 1) * row),
                         pixels.begin() + static_cast<long>((height - 1 - y) * row));
    }
    return pixels;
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

int runProgram(const std::string& givenShaderFolder) {
    // Every resize makes the driver free its framebuffers and allocate new ones of several MB.
    // The C library would raise its mmap threshold after the first such free and then serve them
    // from the heap, which it does not give back: the resident size would climb with every
    // resize. A fixed threshold keeps large blocks in mappings of their own, returned on free.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    std::string error;
    try {
        const std::string shaderFolder =
            findShaderFolder(shaderFolderCandidates(givenShaderFolder, executablePath()));
        if (!givenShaderFolder.empty() && shaderFolder != givenShaderFolder) {
            std::cerr << "WAR: --shader-dir " << givenShaderFolder
                      << " holds no shader files; reading " << shaderFolder << '\n';
        }
        const LoadedSettings saved = loadSettings(settingsFileName);
        if (!saved.warning.empty()) {
            std::cerr << "WAR: " << saved.warning << '\n';
        }
        applySettings(saved.settings);
        const WindowSettings settings;
        Window window(settings);
        glfwSwapInterval(0);
        Application application(window, shaderFolder);
        application.kernels().setSelected(saved.settings.slot);
        application.run();
        const std::string notSaved =
            saveSettings(settingsFileName, currentSettings(application.kernels()));
        if (!notSaved.empty()) {
            std::cerr << "WAR: " << notSaved << '\n';
        }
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
    // A console window opened for the program would close with it: on a terminal the report
    // waits for Enter. A pipe or a file on standard input is no one to wait for.
    if (::isatty(STDIN_FILENO) == 1) {
        std::cin.get();
    }
    return 1;
}

} // namespace tessel
