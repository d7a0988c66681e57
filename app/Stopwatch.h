#pragma once

#include <cstdint>

namespace tessel {

// Measures on the monotonic clock, in nanoseconds.
class Stopwatch {
public:
    void start();
    void stop();
    double computeElapsed();
    double elapsed() const { return elapsedNs; }

    std::int64_t startNs = 0;
    std::int64_t endNs = 0;
    double elapsedNs = 0.0;
};

std::int64_t monotonicNowNs();

} // namespace tessel
