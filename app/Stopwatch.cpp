#include "app/Stopwatch.h"

#include <chrono>

namespace tessel {

std::int64_t monotonicNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Stopwatch::start() {
    startNs = monotonicNowNs();
}

void Stopwatch::stop() {
    endNs = monotonicNowNs();
}

double Stopwatch::computeElapsed() {
    elapsedNs = static_cast<double>(endNs - startNs);
    return elapsedNs;
}

} // namespace tessel
