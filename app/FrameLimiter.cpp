#include "app/FrameLimiter.h"

namespace tessel {

FrameLimiter::FrameLimiter(Stopwatch& stopwatch, int framesPerSecond)
    : framePeriodNs(1e9 / framesPerSecond), stopwatch(stopwatch) {}

void FrameLimiter::wait() {
    while (framePeriodNs > stopwatch.elapsed()) {
        stopwatch.stop();
        stopwatch.computeElapsed();
    }
}

} // namespace tessel
