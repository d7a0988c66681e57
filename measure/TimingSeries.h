#pragma once

#include "measure/RatioEstimate.h"
#include "measure/RunStatistics.h"

#include <cstddef>
#include <vector>

namespace tessel {

// One series of timings: every single dispatch of the kernel, each paired with a dispatch of its
// conflict-free reference timed next to it, and the statistics made of them. GL-free: the timing
// engine feeds it, the window, the sweep and the exports read it.
class TimingSeries {
public:
    // Single dispatches kept per side; the step statistics stop at RunStatistics::runLimit.
    static constexpr std::size_t sampleLimit =
        5 * static_cast<std::size_t>(RunStatistics::runLimit);

    void clear();
    // One measuring step's dispatches in milliseconds: the kernel's, and the reference's timed
    // next to them, as many, or none when the kernel is its own reference. The mean of the
    // kernel's dispatches is one run of the step statistics.
    void addStep(const std::vector<float>& kernelMs, const std::vector<float>& referenceMs);

    // The means of the steps: one run a frame in the window.
    const RunStatistics& steps() const { return stepStatistics; }
    // The reference's single dispatches.
    const RunStatistics& reference() const { return referenceStatistics; }
    const std::vector<float>& kernelSamples() const { return kernel; }
    const std::vector<float>& referenceSamples() const { return referenceTimes; }
    // The ratio of the kernel's median single dispatch to the reference's, with its interval,
    // from the paired dispatches; invalid without reference dispatches.
    const RatioEstimate& ratio() const { return estimate; }
    bool empty() const { return kernel.empty(); }
    // Whether the kernel's runs and the reference's dispatches have both reached their limit:
    // more measuring would change no figure.
    bool full() const;
    // The last step's mean and its total GPU time, the reference's included.
    float lastStepMean() const { return lastMean; }
    float lastStepGpu() const { return lastGpu; }

private:
    RunStatistics stepStatistics;
    RunStatistics referenceStatistics;
    std::vector<float> kernel;
    std::vector<float> referenceTimes;
    RatioEstimate estimate;
    float lastMean = 0.0f;
    float lastGpu = 0.0f;
};

} // namespace tessel
