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

} // namespace
} // namespace tessel::test
