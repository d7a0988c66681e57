#include "measure/TimingEngine.h"

#include "ScriptedClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <vector>

namespace tessel {
namespace {

constexpr float unlimited = std::numeric_limits<float>::infinity();
constexpr TimingEngine::Program kernel = 7;
constexpr TimingEngine::Program reference = 9;

// The window's way of measuring: steps of five pairs, interrupted now and then between pairs
// and resumed, some of them with a kernel that is its own reference.
void measureLikeTheWindow(TimingEngine& engine) {
    int asked = 0;
    const auto interrupted = [&asked](bool) { return ++asked % 4 == 0; };
    for (int step = 0; step < 12; ++step) {
        const TimingEngine::Program twin = step < 9 ? reference : 0;
        while (!engine.advance(kernel, twin, 8, 5, unlimited, interrupted)) {
        }
    }
    engine.collect(true);
}

struct RingCase {
    std::size_t slots;
    int maxPollsBeforeReady;
};

class TimingEngineRing : public ::testing::TestWithParam<RingCase> {};

// Reading results as they arrive hands the series the very samples, in the very order and in the
// same runs, that waiting for each dispatch does, however small the ring and late the results.
TEST_P(TimingEngineRing, HandsTheSeriesWhatBlockingReadsWould) {
    ScriptedClock blockingClock(1, 0);
    TimingEngine blocking(blockingClock);
    measureLikeTheWindow(blocking);

    ScriptedClock ringClock(GetParam().slots, GetParam().maxPollsBeforeReady);
    TimingEngine ring(ringClock);
    measureLikeTheWindow(ring);

    const TimingSeries& expected = blocking.series();
    const TimingSeries& actual = ring.series();
    ASSERT_EQ(expected.kernelSamples().size(), 60u);
    EXPECT_EQ(actual.kernelSamples(), expected.kernelSamples());
    EXPECT_EQ(actual.referenceSamples(), expected.referenceSamples());
    EXPECT_EQ(actual.steps().runs(), expected.steps().runs());
    EXPECT_EQ(actual.steps().average(), expected.steps().average());
    EXPECT_EQ(actual.steps().min(), expected.steps().min());
    EXPECT_EQ(actual.steps().max(), expected.steps().max());
    EXPECT_EQ(actual.ratio().ratio, expected.ratio().ratio);
    EXPECT_EQ(ring.lastStepPairs(), 5);
    EXPECT_FALSE(ring.busy());
}

INSTANTIATE_TEST_SUITE_P(SlotsAndDelays, TimingEngineRing,
                         ::testing::Values(RingCase{1, 0}, RingCase{2, 3}, RingCase{3, 1},
                                           RingCase{16, 0}, RingCase{16, 5}, RingCase{16, 1000}),
                         [](const ::testing::TestParamInfo<RingCase>& info) {
                             return std::to_string(info.param.slots) + "Slots" +
                                    std::to_string(info.param.maxPollsBeforeReady) + "Polls";
                         });

// Kernel and reference alternate which leads a pair, and a step becomes a run only once every
// result it is owed has been read.
TEST(TimingEngine, AlternatesTheLeadAndWaitsForTheWholeStep) {
    ScriptedClock clock(16, 1000);
    TimingEngine engine(clock);
    EXPECT_TRUE(engine.advance(kernel, reference, 8, 2, unlimited));
    EXPECT_EQ(engine.series().steps().runs(), 0);
    EXPECT_TRUE(engine.busy());
    engine.collect(true);
    EXPECT_EQ(engine.series().steps().runs(), 1);
    // Dispatch order: kernel, reference, then reference, kernel.
    EXPECT_EQ(engine.series().kernelSamples(), (std::vector<float>{7.0f, 7.003f}));
    EXPECT_EQ(engine.series().referenceSamples(), (std::vector<float>{9.001f, 9.002f}));
}

// After its first pair a step takes another only while its projected GPU time stays in budget;
// without any result yet, the first pair's results are waited for to plan the step.
TEST(TimingEngine, KeepsToTheBudget) {
    ScriptedClock clock(16, 1000);
    TimingEngine engine(clock);
    // A pair takes about 16 ms: two fit in 40 ms, three do not.
    EXPECT_EQ(engine.step(kernel, reference, 8, 5, 40.0f), 2);
    EXPECT_GE(clock.waits, 1);
    EXPECT_EQ(engine.step(kernel, reference, 8, 5, 0.0f), 1);
    EXPECT_EQ(engine.lastStepPairs(), 1);
    EXPECT_EQ(engine.series().steps().runs(), 2);
}

// A raised stop flag ends a step before its next pair, keeping what was timed; a kernel that is
// its own reference is timed alone.
TEST(TimingEngine, StopsWhenAskedAndTimesAKernelAlone) {
    ScriptedClock clock(4, 2);
    TimingEngine engine(clock);
    const std::atomic<bool> stop{true};
    EXPECT_EQ(engine.step(kernel, reference, 8, 5, unlimited, &stop), 0);
    EXPECT_EQ(engine.series().steps().runs(), 0);
    EXPECT_FALSE(engine.busy());
    EXPECT_EQ(engine.step(kernel, 0, 8, 3, unlimited), 3);
    EXPECT_EQ(engine.series().kernelSamples().size(), 3u);
    EXPECT_TRUE(engine.series().referenceSamples().empty());
}

// Results still under way when a change restarts the engine never reach the new series.
TEST(TimingEngine, RestartDropsResultsStillUnderWay) {
    ScriptedClock clock(16, 1000);
    TimingEngine engine(clock);
    EXPECT_TRUE(engine.advance(kernel, reference, 8, 5, unlimited));
    engine.restart();
    EXPECT_FALSE(engine.busy());
    EXPECT_EQ(engine.step(reference, 0, 8, 1, unlimited), 1);
    EXPECT_EQ(engine.series().kernelSamples(), (std::vector<float>{9.010f}));
}

// Every program runs once untimed before its first timed dispatch, and again after a build.
// Input waits for the dispatch under way at most: it is asked before every dispatch, warm-ups
// included, and a pair it interrupts halfway is dropped, its half read and forgotten, so the
// series holds whole pairs only.
TEST(TimingEngine, InputWaitsForOneDispatchAtMost) {
    ScriptedClock clock(16, 0);
    TimingEngine engine(clock);
    int asked = 0;
    EXPECT_FALSE(engine.advance(kernel, reference, 1, 5, unlimited, [&asked](bool) {
        ++asked;
        return true;
    }));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(clock.warmUps.empty());
    // Warm-ups done, then the first pair interrupted after its first dispatch; the ask says
    // when a pair is under way.
    std::vector<bool> underWay;
    EXPECT_FALSE(engine.advance(kernel, reference, 1, 5, unlimited, [&underWay](bool pair) {
        underWay.push_back(pair);
        return underWay.size() == 4;
    }));
    EXPECT_EQ(underWay, (std::vector<bool>{false, false, false, true}));
    EXPECT_EQ(clock.warmUps.size(), 2u);
    engine.collect(true);
    EXPECT_TRUE(engine.series().kernelSamples().empty());
    EXPECT_TRUE(engine.series().referenceSamples().empty());
    EXPECT_TRUE(engine.advance(kernel, reference, 1, 5, unlimited));
    engine.collect(true);
    ASSERT_EQ(engine.series().kernelSamples().size(), 5u);
    ASSERT_EQ(engine.series().referenceSamples().size(), 5u);
    // The dropped half was the clock's first dispatch, the one its script numbers 0 (7.000): it
    // is not among the samples.
    const std::vector<float>& kept = engine.series().kernelSamples();
    EXPECT_EQ(std::count(kept.begin(), kept.end(), 7.0f), 0);
    EXPECT_EQ(engine.series().steps().runs(), 1);
}

TEST(TimingEngine, WarmsEachProgramUpOnce) {
    ScriptedClock clock(16, 0);
    TimingEngine engine(clock);
    engine.step(kernel, reference, 8, 1, unlimited);
    engine.step(kernel, reference, 8, 1, unlimited);
    EXPECT_EQ(clock.warmUps, (std::vector<TimingEngine::Program>{kernel, reference}));
    EXPECT_TRUE(engine.isWarm(kernel));
    engine.forgetWarmUps();
    engine.step(kernel, 0, 8, 1, unlimited);
    EXPECT_EQ(clock.warmUps.size(), 3u);
    // Nothing runs for no work group.
    engine.forgetWarmUps();
    engine.step(kernel, 0, 0, 1, unlimited);
    EXPECT_EQ(clock.warmUps.size(), 3u);
}

} // namespace
} // namespace tessel
