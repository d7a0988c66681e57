#include "GlEnvironment.h"

#include "experiments/Choices.h"
#include "experiments/KernelBuilder.h"
#include "measure/TimingEngine.h"

#include <gtest/gtest.h>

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

// A step times as many pairs as asked, each a kernel and a reference dispatch, and records them
// as one run; the window's steps of five and the sweep's steps of one fill the same series.
TEST_F(TimingEngineGL, TimesPairsOfSingleDispatches) {
    TimingEngine engine;
    EXPECT_EQ(engine.step(*kernel, reference.get(), 4, 5, unlimited), 5);
    EXPECT_EQ(engine.series().steps().runs(), 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(engine.step(*kernel, reference.get(), 4, 1, unlimited), 1);
    }
    EXPECT_EQ(engine.series().steps().runs(), 4);
    EXPECT_EQ(engine.series().kernelSamples().size(), 8u);
    EXPECT_EQ(engine.series().referenceSamples().size(), 8u);
    for (const float ms : engine.series().kernelSamples()) {
        EXPECT_GT(ms, 0.0f);
    }
    EXPECT_TRUE(engine.series().ratio().valid);
}

// A step stays within its budget after its first pair, and a raised stop flag ends it before
// the next dispatch.
TEST_F(TimingEngineGL, KeepsToTheBudgetAndStopsWhenAsked) {
    TimingEngine engine;
    EXPECT_EQ(engine.step(*kernel, reference.get(), 4, 5, 0.0f), 1);
    const std::atomic<bool> stop{true};
    EXPECT_EQ(engine.step(*kernel, reference.get(), 4, 5, unlimited, &stop), 0);
    EXPECT_EQ(engine.series().steps().runs(), 1);
    // A kernel timed alone.
    EXPECT_EQ(engine.step(*kernel, nullptr, 4, 2, unlimited), 2);
    EXPECT_EQ(engine.series().kernelSamples().size(), 3u);
    EXPECT_EQ(engine.series().referenceSamples().size(), 1u);
}

} // namespace
} // namespace tessel::test
