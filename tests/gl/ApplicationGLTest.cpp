#include "GlEnvironment.h"

#include "app/Application.h"
#include "gui/NodeGraph.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tessel::test {
namespace {

// Wall time of one dispatch of the selected kernel, finished with glFinish.
double wallMsPerDispatch(Application& app) {
    auto& kernels = app.kernels();
    glUseProgram(kernels.programs()[static_cast<std::size_t>(kernels.selected())]->name());
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) {
        glDispatchCompute(static_cast<GLuint>(KernelSet::workGroupCount()), 1, 1);
        glFinish();
    }
    const auto end = std::chrono::steady_clock::now();
    glUseProgram(0);
    return std::chrono::duration<double, std::milli>(end - start).count() / 5.0;
}

// The first frame is shown at once; every later frame adds one run of the kernel and one of its
// conflict-free reference, and the time it records is the kernel's, not the cost of queuing it.
TEST(ApplicationGL, TimesTheSelectedKernelEveryFrame) {
    Window& window = glWindow();
    Application app(window);
    EXPECT_EQ(app.statistics().runs(), 0);
    app.frame();
    EXPECT_EQ(app.statistics().runs(), 0);
    for (int i = 0; i < 4; ++i) {
        app.frame();
    }
    EXPECT_EQ(app.statistics().runs(), 4);
    EXPECT_EQ(app.measurements().reference.runs(), 4);
    EXPECT_EQ(app.measurements().selectedSamples.size(), 4u);
    EXPECT_EQ(app.measurements().dispatchesTimed, 5);
    EXPECT_GT(app.lastTimedGpu(), 5.0f * app.lastSample());
    const double wall = wallMsPerDispatch(app);
    EXPECT_GT(app.statistics().average(), 0.3 * wall) << "wall " << wall << " ms";
    EXPECT_GT(app.statistics().min(), 0.0f);
}

TEST(ApplicationGL, ZeroWorkGroupsAreStillTimed) {
    Window& window = glWindow();
    Application app(window);
    KernelSet::setSharedMemorySize("16");
    KernelSet::setLocalSize("1024");
    app.kernels().rebuild();
    app.frame();
    app.frame();
    EXPECT_EQ(app.statistics().runs(), 1);
    KernelSet::setSharedMemorySize("4096");
    KernelSet::setLocalSize("64");
}

TEST(ApplicationGL, AnInvalidSelectionIsNotDispatched) {
    Window& window = glWindow();
    Application app(window);
    app.kernels().selected() = 6;
    app.frame();
    app.frame();
    EXPECT_EQ(app.statistics().runs(), 0);
    app.kernels().selected() = 2;
}

// The resize handler lays the nodes out for the new size; edges wait for the next update.
TEST(ApplicationGL, ResizeLaysTheNodesOutAgain) {
    Window& window = glWindow();
    Application app(window);
    const auto edge = edges()[0].positionData();
    window.resize(683, 384);
    EXPECT_EQ(threadNodes()[0].rect().x(), static_cast<std::int32_t>(683.0f * 0.4f));
    EXPECT_EQ(edges()[0].positionData(), edge);
    app.frame();
    window.resize(1366, 768);
    EXPECT_EQ(threadNodes()[0].rect().x(), 546);
}

} // namespace
} // namespace tessel::test
