#include "measure/Measurements.h"

#include <algorithm>
#include <numeric>

namespace tessel {

SeriesSummary summarize(SeriesSummary s, const TimingSeries& series) {
    const std::vector<float>& selected = series.kernelSamples();
    s.runs = static_cast<std::int32_t>(selected.size());
    if (!selected.empty()) {
        const auto [lo, hi] = std::minmax_element(selected.begin(), selected.end());
        s.minMs = *lo;
        s.maxMs = *hi;
        s.averageMs = static_cast<float>(std::accumulate(selected.begin(), selected.end(), 0.0) /
                                         static_cast<double>(selected.size()));
    }
    s.medianMs = static_cast<float>(medianOf(selected));
    s.referenceMedianMs = static_cast<float>(medianOf(series.referenceSamples()));
    s.ratio = ratioOfMedians(selected, series.referenceSamples());
    return s;
}

} // namespace tessel
