#include "measure/TimingSeries.h"

#include <gtest/gtest.h>

namespace tessel {
namespace {

// A step's kernel dispatches make one run of their mean; every single dispatch is kept beside
// the reference dispatch timed next to it, and the ratio comes from those pairs.
TEST(TimingSeries, KeepsPairsAndTheMeanOfEachStep) {
    TimingSeries series;
    series.addStep({2.0f, 4.0f, 6.0f}, {1.0f, 2.0f, 3.0f});
    EXPECT_EQ(series.steps().runs(), 1);
    EXPECT_FLOAT_EQ(series.steps().average(), 4.0f);
    EXPECT_FLOAT_EQ(series.lastStepMean(), 4.0f);
    EXPECT_FLOAT_EQ(series.lastStepGpu(), 18.0f);
    EXPECT_EQ(series.kernelSamples(), (std::vector<float>{2.0f, 4.0f, 6.0f}));
    EXPECT_EQ(series.referenceSamples(), (std::vector<float>{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(series.reference().runs(), 3);
    ASSERT_TRUE(series.ratio().valid);
    EXPECT_DOUBLE_EQ(series.ratio().ratio, 2.0);

    // A step that timed nothing (stopped before its first pair) adds no run.
    series.addStep({}, {});
    EXPECT_EQ(series.steps().runs(), 1);
    series.clear();
    EXPECT_TRUE(series.empty());
    EXPECT_EQ(series.steps().runs(), 0);
    EXPECT_FALSE(series.ratio().valid);
}

// Past the sample limit nothing more is kept, and a pair is never split: the two sides stay
// equally long.
TEST(TimingSeries, StopsAtItsLimitWithoutSplittingAPair) {
    TimingSeries series;
    const std::vector<float> five(5, 1.0f);
    for (std::size_t i = 0; i < TimingSeries::sampleLimit / 5 + 3; ++i) {
        series.addStep(five, five);
    }
    EXPECT_EQ(series.kernelSamples().size(), TimingSeries::sampleLimit);
    EXPECT_EQ(series.referenceSamples().size(), TimingSeries::sampleLimit);
    EXPECT_EQ(series.steps().runs(), RunStatistics::runLimit);
}

// Without reference dispatches there is no ratio to give.
TEST(TimingSeries, NoReferenceNoRatio) {
    TimingSeries series;
    series.addStep({3.0f, 3.0f}, {});
    EXPECT_EQ(series.kernelSamples().size(), 2u);
    EXPECT_TRUE(series.referenceSamples().empty());
    EXPECT_FALSE(series.ratio().valid);
}

// A series is full once its runs and its reference dispatches have reached their limit; a kernel
// that is its own reference needs its runs only.
TEST(TimingSeries, FullOnceEveryFigureHasItsRuns) {
    TimingSeries paired;
    TimingSeries alone;
    for (int i = 0; i < RunStatistics::runLimit; ++i) {
        EXPECT_FALSE(paired.full());
        EXPECT_FALSE(alone.full());
        paired.addStep({1.0f, 2.0f}, {1.0f, 1.0f});
        alone.addStep({1.0f}, {});
    }
    EXPECT_TRUE(paired.full());
    EXPECT_TRUE(alone.full());
    TimingSeries lateReference;
    for (int i = 0; i < RunStatistics::runLimit; ++i) {
        lateReference.addStep({1.0f}, {});
    }
    lateReference.addStep({1.0f}, {1.0f});
    EXPECT_FALSE(lateReference.full());
}

} // namespace
} // namespace tessel
