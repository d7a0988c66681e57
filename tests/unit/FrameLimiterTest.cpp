#include "app/FrameLimiter.h"

#include <gtest/gtest.h>

namespace tessel {
namespace {

TEST(Stopwatch, ElapsedIsTheDifferenceOfTheLastStopAndStart) {
    Stopwatch watch;
    EXPECT_EQ(watch.startNs, 0);
    EXPECT_EQ(watch.endNs, 0);
    EXPECT_EQ(watch.elapsedNs, 0.0);
    watch.startNs = 1000;
    watch.endNs = 4500;
    EXPECT_EQ(watch.computeElapsed(), 3500.0);
    watch.start();
    watch.stop();
    EXPECT_GE(watch.computeElapsed(), 0.0);
}

TEST(FrameLimiter, PeriodIsASixtiethOfASecond) {
    Stopwatch watch;
    const FrameLimiter limiter(watch, 60);
    EXPECT_DOUBLE_EQ(limiter.framePeriod(), 1e9 / 60.0);
}

// A frame that has already taken longer than the period is not followed by a wait: wait must
// not even look at the clock again.
TEST(FrameLimiter, DoesNotWaitAfterALongFrame) {
    Stopwatch watch;
    watch.startNs = 0;
    watch.endNs = 20'000'000;
    watch.computeElapsed();
    FrameLimiter limiter(watch, 60);
    limiter.wait();
    EXPECT_EQ(watch.endNs, 20'000'000);
}

// A short frame is held until the period has passed since the stopwatch's start.
TEST(FrameLimiter, HoldsAShortFrameToThePeriod) {
    Stopwatch watch;
    watch.start();
    watch.stop();
    watch.computeElapsed();
    FrameLimiter limiter(watch, 60);
    limiter.wait();
    EXPECT_GE(watch.elapsed(), limiter.framePeriod());
    EXPECT_GE(monotonicNowNs() - watch.startNs, static_cast<std::int64_t>(limiter.framePeriod()));
}

} // namespace
} // namespace tessel
