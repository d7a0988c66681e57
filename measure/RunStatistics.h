#pragma once

#include <cstdint>
#include <set>

namespace tessel {

// Timing series of the current configuration in milliseconds, with an exact median kept up to
// date by one ordered insertion and at most two steps of a position per sample.
class RunStatistics {
public:
    static constexpr std::int32_t runLimit = 10000;

    // Ignored once runLimit samples are held.
    void add(float sampleMs);
    void reset();

    float average() const { return averageMs; }
    std::int32_t runs() const { return count; }
    std::int32_t maxRuns() const { return runLimit; }
    // The sample at rank runs() / 2: the upper middle for an even count, never a mean.
    float median() const { return medianMs; }
    float min() const { return minMs; }
    float max() const { return maxMs; }

private:
    std::int32_t count = 0;
    std::multiset<float> samples;
    std::multiset<float>::iterator medianPos = samples.end();
    bool medianUnset = true;
    std::int32_t lastHalf = 0;
    float minMs = 0.0f;
    float maxMs = 0.0f;
    float medianMs = 0.0f;
    float averageMs = 0.0f;
};

} // namespace tessel
