#include "measure/TimingSeries.h"

#include <numeric>

namespace tessel {

void TimingSeries::clear() {
    *this = TimingSeries();
}

void TimingSeries::addStep(const std::vector<float>& kernelMs,
                           const std::vector<float>& referenceMs) {
    if (kernelMs.empty()) {
        return;
    }
    const float sum = std::accumulate(kernelMs.begin(), kernelMs.end(), 0.0f);
    lastMean = sum / static_cast<float>(kernelMs.size());
    lastGpu = std::accumulate(referenceMs.begin(), referenceMs.end(), sum);
    stepStatistics.add(lastMean);
    const std::size_t before = kernel.size();
    for (std::size_t i = 0; i < kernelMs.size() && kernel.size() < sampleLimit; ++i) {
        kernel.push_back(kernelMs[i]);
        // Pairs stay pairs: a reference sample is kept only beside its kernel sample.
        if (i < referenceMs.size()) {
            referenceTimes.push_back(referenceMs[i]);
            referenceStatistics.add(referenceMs[i]);
        }
    }
    // Sorting both sides costs more as they grow: every step while they are short, then about
    // every 80th sample.
    const bool grew = kernel.size() > before;
    if (grew && !referenceTimes.empty() &&
        (kernel.size() < 2560 || kernel.size() / 80 != before / 80)) {
        estimate = pairedRatio(kernel, referenceTimes);
    }
}

bool TimingSeries::full() const {
    const bool referenceFull =
        referenceTimes.empty() || referenceStatistics.runs() >= RunStatistics::runLimit;
    return stepStatistics.runs() >= RunStatistics::runLimit && referenceFull;
}

} // namespace tessel
