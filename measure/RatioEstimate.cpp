#include "measure/RatioEstimate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace tessel {
namespace {

// The two-sided 97.5 % point of the standard normal distribution: 1 - 0.025 / 2.
constexpr double z = 2.2414;

struct MedianInterval {
    double median = 0.0;
    double low = 0.0;
    double high = 0.0;
    bool hasInterval = false;
};

MedianInterval medianInterval(std::vector<float> samples) {
    MedianInterval m;
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    // An even count's median is the mean of its two middle values: the upper one alone would
    // lean every estimate upwards.
    m.median = n % 2 == 1 ? samples[n / 2]
                          : (static_cast<double>(samples[n / 2 - 1]) + samples[n / 2]) / 2.0;
    // Ranks j < k (1-based) with P(X(j) <= median <= X(k)) of about 97.5 %.
    const double half = z * std::sqrt(static_cast<double>(n)) / 2.0;
    const double j = std::floor(static_cast<double>(n) / 2.0 - half);
    const double k = std::ceil(static_cast<double>(n) / 2.0 + 1.0 + half);
    m.hasInterval = j >= 1.0 && k <= static_cast<double>(n);
    m.low = m.hasInterval ? samples[static_cast<std::size_t>(j) - 1] : m.median;
    m.high = m.hasInterval ? samples[static_cast<std::size_t>(k) - 1] : m.median;
    return m;
}

} // namespace

double medianOf(std::vector<float> samples) {
    return samples.empty() ? 0.0 : medianInterval(std::move(samples)).median;
}

RatioEstimate ratioOfMedians(const std::vector<float>& selected,
                             const std::vector<float>& reference) {
    RatioEstimate r;
    if (selected.empty() || reference.empty()) {
        return r;
    }
    const MedianInterval a = medianInterval(selected);
    const MedianInterval b = medianInterval(reference);
    if (!(b.median > 0.0)) {
        return r;
    }
    r.valid = true;
    r.ratio = a.median / b.median;
    r.hasInterval = a.hasInterval && b.hasInterval && b.low > 0.0;
    r.low = r.hasInterval ? a.low / b.high : r.ratio;
    r.high = r.hasInterval ? a.high / b.low : r.ratio;
    return r;
}

namespace {

// The coverage of the sign test's intervals [X(d), X(n + 1 - d)] of the median of n values,
// 1 - 2 P(B <= d - 1) for B ~ Binomial(n, 1/2), for d = 1, 2, ... in turn: each term from the
// last in log space, so that none underflows.
class SignTestCoverage {
public:
    explicit SignTestCoverage(std::size_t n)
        : n(n), logTerm(static_cast<double>(n) * std::log(0.5)), below(std::exp(logTerm)) {}
    // The coverage of the current d, starting at 1.
    double current() const { return 1.0 - 2.0 * below; }
    std::size_t depth() const { return d; }
    void next() {
        logTerm += std::log(static_cast<double>(n - d + 1)) - std::log(static_cast<double>(d));
        below += std::exp(logTerm);
        ++d;
    }

private:
    std::size_t n;
    std::size_t d = 1;
    double logTerm;
    // P(B <= d - 1).
    double below;
};

} // namespace

RatioEstimate pairedRatio(const std::vector<float>& selected, const std::vector<float>& reference) {
    RatioEstimate r;
    std::vector<double> ratios;
    const std::size_t pairs = std::min(selected.size(), reference.size());
    ratios.reserve(pairs);
    for (std::size_t i = 0; i < pairs; ++i) {
        if (!(reference[i] > 0.0f)) {
            return r;
        }
        ratios.push_back(static_cast<double>(selected[i]) / static_cast<double>(reference[i]));
    }
    if (ratios.empty()) {
        return r;
    }
    std::sort(ratios.begin(), ratios.end());
    const std::size_t n = ratios.size();
    r.valid = true;
    // An even count's median is the mean of its two middle values: the upper one alone makes an
    // A/A series of 10 pairs read about 5 % slow.
    r.ratio = n % 2 == 1 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2.0;
    r.low = r.high = r.ratio;
    // [X(d), X(n + 1 - d)] covers the median with probability 1 - 2 P(B <= d - 1): the largest d
    // that keeps 95 %, then interpolated towards X(d + 1) as Hettmansperger and Sheather (1986)
    // do, so that the coverage is close to 95 % rather than up to three points above it.
    constexpr double level = 0.95;
    if (n < 2) {
        return r;
    }
    SignTestCoverage coverage(n);
    if (coverage.current() < level) {
        return r;
    }
    double above = coverage.current();
    double below = above;
    while (2 * (coverage.depth() + 1) <= n) {
        coverage.next();
        below = coverage.current();
        if (below < level) {
            break;
        }
        above = below;
    }
    const std::size_t d = below < level ? coverage.depth() - 1 : coverage.depth();
    if (below >= level) {
        below = above;
    }
    const double share = above > below ? (above - level) / (above - below) : 0.0;
    const double nd = static_cast<double>(n);
    const double dd = static_cast<double>(d);
    const double lambda = (nd - dd) * share / (dd + (nd - 2.0 * dd) * share);
    const double lowOuter = ratios[d - 1];
    const double highOuter = ratios[n - d];
    const double lowInner = 2 * (d + 1) <= n ? ratios[d] : lowOuter;
    const double highInner = 2 * (d + 1) <= n ? ratios[n - d - 1] : highOuter;
    r.low = (1.0 - lambda) * lowOuter + lambda * lowInner;
    r.high = (1.0 - lambda) * highOuter + lambda * highInner;
    r.hasInterval = true;
    return r;
}

bool withinPrecision(const RatioEstimate& e, double precision) {
    return e.valid && e.hasInterval && e.high - e.ratio <= precision * e.ratio &&
           e.ratio - e.low <= precision * e.ratio;
}

int supportedDecimals(const RatioEstimate& e) {
    if (!e.hasInterval) {
        return 2;
    }
    const double half = (e.high - e.low) / 2.0;
    if (!(half > 0.0)) {
        return 6;
    }
    return std::clamp(static_cast<int>(std::ceil(-std::log10(half))), 0, 6);
}

std::string fixedText(double value, int decimals) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string significantText(double value, int digits) {
    if (!std::isfinite(value) || value == 0.0) {
        return fixedText(value, 0);
    }
    const auto decimalsFor = [digits](double v) {
        const int leading = static_cast<int>(std::floor(std::log10(std::fabs(v))));
        return std::clamp(digits - 1 - leading, 0, 12);
    };
    const int decimals = decimalsFor(value);
    // Rounding may carry into another digit (9.996 to 10.00): one decimal fewer then.
    const double rounded = std::stod(fixedText(value, decimals));
    return fixedText(value, rounded == 0.0 ? decimals : std::min(decimals, decimalsFor(rounded)));
}

std::string answerLine(const RatioEstimate& estimate, std::size_t runs,
                       bool referenceConflictFree) {
    if (!estimate.valid) {
        return "no runs yet";
    }
    return ratioSentence(
        estimate, referenceConflictFree ? "the conflict-free time" : "the reference time", runs);
}

std::string ratioSentence(const RatioEstimate& estimate, const std::string& against,
                          std::size_t runs) {
    const std::string count = std::to_string(runs) + (runs == 1 ? " run" : " runs");
    if (!estimate.hasInterval) {
        return "\xc3\x97 " + fixedText(estimate.ratio, 2) + " " + against +
               " (interval after more runs), " + count;
    }
    const int decimals = supportedDecimals(estimate);
    return "\xc3\x97 " + fixedText(estimate.ratio, decimals) + " " + against + " (" +
           fixedText(estimate.low, decimals) + "-" + fixedText(estimate.high, decimals) + "), " +
           count;
}

std::string implausibleTimer(double medianMs, double wallMsPerDispatch) {
    if (medianMs >= 1e-3 || wallMsPerDispatch < 1.0) {
        return "";
    }
    char text[256];
    std::snprintf(text, sizeof text,
                  "the GPU timer reads %.3g ms a dispatch where the wall clock gives %.3g ms: this "
                  "context cannot time dispatches (--model-only gives the model's figures)",
                  medianMs, wallMsPerDispatch);
    return text;
}

} // namespace tessel
