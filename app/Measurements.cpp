#include "app/Measurements.h"

#include <algorithm>
#include <numeric>

namespace tessel {

SeriesSummary summarize(SeriesSummary s, const std::vector<float>& selected,
                        const std::vector<float>& reference) {
    s.runs = static_cast<std::int32_t>(selected.size());
    if (!selected.empty()) {
        std::vector<float> sorted = selected;
        std::sort(sorted.begin(), sorted.end());
        s.medianMs = sorted[sorted.size() / 2];
        s.minMs = sorted.front();
        s.maxMs = sorted.back();
        s.averageMs = static_cast<float>(std::accumulate(sorted.begin(), sorted.end(), 0.0) /
                                         static_cast<double>(sorted.size()));
    }
    if (!reference.empty()) {
        std::vector<float> sorted = reference;
        std::sort(sorted.begin(), sorted.end());
        s.referenceMedianMs = sorted[sorted.size() / 2];
    }
    s.ratio = ratioOfMedians(selected, reference);
    return s;
}

} // namespace tessel
