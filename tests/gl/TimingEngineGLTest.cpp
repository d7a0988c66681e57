#include "GlEnvironment.h"

#include "experiments/Choices.h"
#include "experiments/KernelBuilder.h"
#include "measure/GlDispatchClock.h"
#include "measure/TimingEngine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

namespace tessel::test {
namespace {

class TimingEngineGL : public ::testing::Test {
protected:
    void SetUp() override {
        glWindow();
        kernel = builder.build({Kernel::NBodyBroadcast, parameters, KernelVariant::Timed});
        reference = builder.build({Kernel::NBodyGeneralized, parameters, KernelVariant::Timed});
    }
    static constexpr float unlimited = std::numeric_limits<float>::infinity();
    const KernelBuilder builder;
    const KernelParameters parameters = Choices().parameters();
    std::unique_ptr<ShaderProgram> kernel;
    std::unique_ptr<ShaderProgram> reference;
};

// On the driver, a ring smaller than a step still times every dispatch: the window's steps of
// five and the sweep's steps of one fill the same series with real, positive times.
TEST_F(TimingEngineGL, TimesPairsOfSingleDispatchesThroughTheRing) {
    GlDispatchClock clock(3);
    TimingEngine engine(clock);
    EXPECT_TRUE(engine.advance(kernel->name(), reference->name(), 4, 5, unlimited));
    engine.collect(true);
    EXPECT_EQ(engine.series().steps().runs(), 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(engine.step(kernel->name(), reference->name(), 4, 1, unlimited), 1);
    }
    EXPECT_EQ(engine.series().steps().runs(), 4);
    EXPECT_EQ(engine.series().kernelSamples().size(), 8u);
    EXPECT_EQ(engine.series().referenceSamples().size(), 8u);
    for (const float ms : engine.series().kernelSamples()) {
        EXPECT_GT(ms, 0.0f);
    }
    EXPECT_TRUE(engine.series().ratio().valid);
    EXPECT_FALSE(engine.busy());
}

// A result polled until it arrives is the one read: nothing is lost to polling.
TEST_F(TimingEngineGL, PolledResultsArrive) {
    GlDispatchClock clock(2);
    clock.warmUp(kernel->name(), 4);
    clock.start(0, kernel->name(), 4);
    bool arrived = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!arrived && std::chrono::steady_clock::now() < deadline) {
        arrived = clock.ready(0);
    }
    EXPECT_TRUE(arrived);
    EXPECT_GT(clock.readMs(0), 0.0);
}

} // namespace
} // namespace tessel::test
