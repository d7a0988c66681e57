#include "measure/RatioEstimate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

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
    // Rank n / 2, the upper middle for an even count, as the statistics define the median.
    m.median = samples[n / 2];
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

} // namespace tessel
