#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tessel {

// How many times the conflict-free reference's time the selected kernel takes, as the ratio of
// the two series' medians with a 95 % confidence interval.
struct RatioEstimate {
    bool valid = false;
    double ratio = 0.0;
    // The interval; equal to ratio when there are too few samples for one.
    double low = 0.0;
    double high = 0.0;
    bool hasInterval = false;
};

// The median of the samples, the one at rank n / 2 of the ascending order (the upper middle for
// an even count, as the run statistics define it); 0 for none.
double medianOf(std::vector<float> samples);

// Why a GPU timer's readings cannot be dispatch times: a median under 1 µs where the wall clock
// gave each dispatch a millisecond or more (a driver whose timer reads nothing); empty where they
// can be.
std::string implausibleTimer(double medianMs, double wallMsPerDispatch);

// The ratio of the medians of `selected` over `reference`. The interval is built from
// distribution-free order-statistic intervals for each median (ranks from the normal
// approximation of the binomial), each at 97.5 %, so that both hold together with at least 95 %
// (Bonferroni); their end points divided crosswise bound the ratio. It needs no resampling, so
// it is cheap enough to recompute every frame, and it assumes nothing of the timing
// distribution. Invalid when either series is empty or the reference median is not positive.
RatioEstimate ratioOfMedians(const std::vector<float>& selected,
                             const std::vector<float>& reference);

// The decimals the interval supports, for a ratio shown to a person: enough that the interval's
// half-width shows in the last digit (2 for +- 0.025, 1 for +- 0.2), 2 without an interval, at
// most 6.
int supportedDecimals(const RatioEstimate& estimate);
// The value with that many decimals.
std::string fixedText(double value, int decimals);
// The value to that many significant digits, never in exponent form: 75.3, 0.0123, 1235 for
// three.
std::string significantText(double value, int digits);
// The answer in one line, as the window says it wherever it stands: "× 1.93 the conflict-free
// time (1.88-1.98), 412 runs", "the reference time" where the reference is not conflict-free,
// "(interval after more runs)" while there is none, "no runs yet" before the first.
std::string answerLine(const RatioEstimate& estimate, std::size_t runs, bool referenceConflictFree);
// "× 1.93 " + against + " (1.88-1.98), 412 runs", or "(interval after more runs)" in place of
// the interval while there is none: the ratio as answerLine says it, against anything.
std::string ratioSentence(const RatioEstimate& estimate, const std::string& against,
                          std::size_t runs);

// How many times its reference's time the kernel takes, from the pairs as they were timed:
// selected[i] and reference[i] ran side by side, so whatever slowed both (the machine's other
// work, clocks, caches) cancels in their ratio. The estimate is the median of the per-pair ratios
// (rank n / 2, as the statistics define the median), its 95 % interval the sign test's
// distribution-free one from the ratios' order statistics, interpolated between neighbouring
// ranks (Hettmansperger & Sheather, 1986) to hold close to 95 %. This is the one estimate of the
// window, the sweep and the exports. Invalid without pairs or with a reference time not above 0;
// no interval below six pairs.
RatioEstimate pairedRatio(const std::vector<float>& selected, const std::vector<float>& reference);

// Whether the interval lies within +- precision (a fraction) of the ratio on both sides.
bool withinPrecision(const RatioEstimate& estimate, double precision);

// When an answer stands: after minRuns pairs at least, with its interval within +- precision of
// the ratio; never with a precision of 0, which spends every run. The sweep's rows and the
// window's scan end on this one rule.
struct StopRule {
    double precision = 0.02;
    int minRuns = 10;

    bool stands(const RatioEstimate& estimate, int runs) const {
        return precision > 0.0 && runs >= minRuns && withinPrecision(estimate, precision);
    }
};

} // namespace tessel
