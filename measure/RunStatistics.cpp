#include "measure/RunStatistics.h"

#include <iterator>

namespace tessel {

void RunStatistics::add(float sampleMs) {
    if (count == runLimit) {
        return;
    }
    // A multiset inserts after the elements equal to the new one.
    samples.insert(sampleMs);
    if (medianUnset) {
        medianPos = samples.begin();
        medianUnset = false;
    }
    if (*medianPos > sampleMs) {
        medianPos = std::prev(medianPos);
    }
    ++count;
    const std::int32_t half = count / 2;
    std::advance(medianPos, half - lastHalf);
    lastHalf = half;
    averageMs = (sampleMs - averageMs) / static_cast<float>(count) + averageMs;
    minMs = *samples.begin();
    maxMs = *samples.rbegin();
    medianMs = *medianPos;
}

void RunStatistics::reset() {
    samples.clear();
    medianPos = samples.end();
    count = 0;
    medianUnset = true;
    lastHalf = 0;
    minMs = 0.0f;
    maxMs = 0.0f;
    medianMs = 0.0f;
    averageMs = 0.0f;
}

} // namespace tessel
