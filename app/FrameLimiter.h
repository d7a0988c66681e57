#pragma once

#include "app/Stopwatch.h"

namespace tessel {

// Holds frames to a minimum period by busy-waiting on the frame stopwatch: the period then does
// not depend on the scheduler's sleep granularity, at the price of one busy core.
class FrameLimiter {
public:
    FrameLimiter(Stopwatch& stopwatch, int framesPerSecond);
    // Returns once the stopwatch's elapsed time has reached the frame period; never sleeps.
    void wait();
    double framePeriod() const { return framePeriodNs; }

private:
    double framePeriodNs;
    Stopwatch& stopwatch;
};

} // namespace tessel
