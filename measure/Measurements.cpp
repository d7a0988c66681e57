#include "measure/Measurements.h"

namespace tessel {

SeriesSummary summarize(SeriesSummary s, const TimingSeries& series) {
    // As the window shows them: runs and their statistics, one run a frame (the mean of its
    // dispatches); the reference's median and the ratio from the single dispatches.
    const RunStatistics& steps = series.steps();
    s.runs = steps.runs();
    s.medianMs = steps.median();
    s.minMs = steps.min();
    s.maxMs = steps.max();
    s.averageMs = steps.average();
    s.referenceMedianMs = static_cast<float>(medianOf(series.referenceSamples()));
    s.ratio = ratioOfMedians(series.kernelSamples(), series.referenceSamples());
    return s;
}

} // namespace tessel
