#include "GlEnvironment.h"

#include "experiments/ClockProbe.h"
#include "platform/GpuBuffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace tessel::test {
namespace {

// A probe over a cache of its own and a data buffer of ones; skipped where the driver has no
// shader clock.
class ClockProbeGL : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ClockProbe::available()) {
            GTEST_SKIP() << "the driver has no GL_ARB_shader_clock";
        }
    }
    void TearDown() override { glUseProgram(0); }

    // The shared window's context comes first: the members below need it.
    Window& window = glWindow();
    const std::vector<float> data = std::vector<float>(4096, 1.0f);
    const GpuBuffer buffer{GL_SHADER_STORAGE_BUFFER, 4096 * 4, data.data(), 0};
    const KernelBuilder builder;
    ProgramCache cache{builder};
    ClockProbe probe{cache};
};

// Every kernel the table gives a clock has a clock variant that compiles and reports a positive
// number of cycles per load; the others have none.
TEST_F(ClockProbeGL, MeasuresEveryNBodyKernel) {
    for (const KernelInfo& info : kernelTable) {
        const auto cycles = probe.measure(info.kernel, {3, 16, 4096, 64}, buffer.name(), 2);
        ASSERT_EQ(cycles.has_value(), info.clocked) << info.name;
        if (cycles) {
            EXPECT_GT(*cycles, 0.0) << info.name;
        }
    }
    EXPECT_FALSE(probe.measure(Kernel::NBodyGeneralized, {}, buffer.name(), 0).has_value());
}

// A clock variant belongs to everything that reaches its program: a custom kernel and its own
// reference at base 0 and stride 1, or two typed indexes, each count their own loads.
TEST_F(ClockProbeGL, EveryIndexHasAVariantOfItsOwn) {
    KernelParameters p;
    p.sharedSize = 1024;
    for (const char* index : {"((x * 32u) + y)", "((x * 33u) + y)", "tid"}) {
        p.expression = index;
        ASSERT_TRUE(probe.measure(Kernel::CustomShared, p, buffer.name(), 1).has_value());
    }
    for (const char* index : {"((x * 32u) + y)", "((x * 33u) + y)", "tid"}) {
        p.expression = index;
        ASSERT_TRUE(cache.holds({Kernel::CustomShared, p, KernelVariant::Clock})) << index;
        EXPECT_EQ(cache.program({Kernel::CustomShared, p, KernelVariant::Clock})
                      ->defines()
                      .at("INDEX_EXPRESSION"),
                  index);
    }
    EXPECT_EQ(cache.size(), 3u);
}

} // namespace
} // namespace tessel::test
