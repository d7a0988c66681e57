#include "GlEnvironment.h"

#include "experiments/ClockProbe.h"
#include "experiments/KernelSet.h"
#include "platform/GpuBuffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace tessel::test {
namespace {

// Every N-body kernel has a clock variant that compiles and reports a positive number of cycles
// per load; the reductions have none.
TEST(ClockProbeGL, MeasuresEveryNBodyKernel) {
    glWindow();
    if (!ClockProbe::available()) {
        GTEST_SKIP() << "the driver has no GL_ARB_shader_clock";
    }
    const std::vector<float> data(4096, 1.0f);
    const GpuBuffer buffer(GL_SHADER_STORAGE_BUFFER, 4096 * 4, data.data(), 0);
    ClockProbe probe;
    for (int slot = 2; slot <= 5; ++slot) {
        const auto cycles = probe.measure(slot, {3, 16, 4096, 64}, buffer.name(), 2);
        ASSERT_TRUE(cycles.has_value()) << "slot " << slot;
        EXPECT_GT(*cycles, 0.0) << "slot " << slot;
    }
    EXPECT_FALSE(probe.measure(0, {}, buffer.name(), 2).has_value());
    EXPECT_FALSE(probe.measure(2, {}, buffer.name(), 0).has_value());
    glUseProgram(0);
}

// The references are built with base 0 and stride 1 at the current sizes and are rebuilt when
// a size changes, not when the base index or stride does.
TEST(KernelSetReferences, FollowTheSizesOnly) {
    glWindow();
    KernelSet kernels;
    kernels.rebuild();
    const ShaderProgram* before = &kernels.reference(3);
    EXPECT_EQ(before->defines().at("STRIDE"), "1");
    EXPECT_EQ(&kernels.reference(2), before);
    EXPECT_EQ(kernels.reference(1).defines().at("BASE_INDEX"), "0");
    KernelSet::stride() = 16;
    kernels.rebuild();
    EXPECT_EQ(&kernels.reference(3), before);
    EXPECT_EQ(kernels.reference(3).defines().at("STRIDE"), "1");
    KernelSet::setLocalSize("32");
    kernels.rebuild();
    EXPECT_EQ(kernels.reference(5).defines().at("LOCAL_SIZE"), "32");
    EXPECT_TRUE(KernelSet::isOwnReference(0, 5, 7));
    EXPECT_TRUE(KernelSet::isOwnReference(4, 0, 1));
    EXPECT_FALSE(KernelSet::isOwnReference(3, 0, 1));
    EXPECT_FALSE(KernelSet::isOwnReference(2, 0, 2));
    KernelSet::stride() = 1;
    KernelSet::setLocalSize("64");
}

} // namespace
} // namespace tessel::test
