#include "measure/RatioEstimate.h"
#include "measure/TimingSeries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

namespace tessel {
namespace {

// Pairs of dispatch times as a machine gives them: the kernel takes `ratio` times its reference,
// both of a pair share a slow-down (the machine's other work; heavy-tailed: now and then several
// times as slow) and a drift over the series, and each has a little noise of its own. The
// per-pair ratio's median is then exactly `ratio`.
struct Scenario {
    const char* name;
    double ratio;
    // How much slower the series' end is than its start.
    double drift;
    // The spread of the shared slow-down (log-normal), and how often it is several times worse.
    double sharedSpread;
    double spikeChance;
};

struct Pairs {
    std::vector<float> kernel;
    std::vector<float> reference;
};

Pairs simulate(const Scenario& s, std::size_t n, std::mt19937& random) {
    std::normal_distribution<double> shared(0.0, s.sharedSpread);
    std::normal_distribution<double> own(0.0, 0.03);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    Pairs p;
    for (std::size_t i = 0; i < n; ++i) {
        const double base =
            10.0 * (1.0 + s.drift * static_cast<double>(i) / static_cast<double>(n));
        double slowDown = std::exp(shared(random));
        if (chance(random) < s.spikeChance) {
            slowDown *= 2.0 + 6.0 * chance(random);
        }
        p.kernel.push_back(static_cast<float>(s.ratio * base * slowDown * std::exp(own(random))));
        p.reference.push_back(static_cast<float>(base * slowDown * std::exp(own(random))));
    }
    return p;
}

using Estimator =
    std::function<RatioEstimate(const std::vector<float>&, const std::vector<float>&)>;

// The share of simulated series whose interval covers the true ratio, and the mean width.
struct Coverage {
    double share = 0.0;
    double width = 0.0;
};

Coverage coverageOf(const Estimator& estimate, const Scenario& s, std::size_t pairs, int series) {
    std::mt19937 random(7);
    int covered = 0;
    double width = 0.0;
    for (int i = 0; i < series; ++i) {
        const Pairs p = simulate(s, pairs, random);
        const RatioEstimate e = estimate(p.kernel, p.reference);
        EXPECT_TRUE(e.valid && e.hasInterval);
        // The true ratio passed through float, as the times are.
        const double truth = static_cast<double>(static_cast<float>(s.ratio));
        covered += e.low <= truth * (1 + 1e-6) && truth <= e.high * (1 + 1e-6) ? 1 : 0;
        width += (e.high - e.low) / s.ratio;
    }
    return {static_cast<double>(covered) / series, width / series};
}

const Scenario scenarios[] = {
    {"A/A, a shared heavy-tailed slow-down", 1.0, 0.0, 0.5, 0.1},
    {"A/B x 1.7, a shared heavy-tailed slow-down", 1.7, 0.0, 0.5, 0.1},
    {"A/A, drifting", 1.0, 0.8, 0.1, 0.0},
    {"A/B x 0.6, drifting and slowed down", 0.6, 0.5, 0.3, 0.05},
};

// The window's, the sweep's and the exports' estimate covers the true ratio in 95 % +- 2 % of
// 2,000 simulated series, whatever slows both dispatches of a pair; an estimate that ignores the
// pairing does not (it over-covers, its interval widened by the shared slow-down).
TEST(PairedRatio, CoversTheTrueRatioInNinetyFivePercent) {
    for (const Scenario& s : scenarios) {
        const Coverage paired = coverageOf(pairedRatio, s, 200, 2000);
        std::printf("%-45s coverage %.3f, mean width %.4f of the ratio\n", s.name, paired.share,
                    paired.width);
        EXPECT_GE(paired.share, 0.93) << s.name;
        EXPECT_LE(paired.share, 0.97) << s.name;
    }
    const Scenario& shared = scenarios[0];
    const Coverage paired = coverageOf(pairedRatio, shared, 200, 2000);
    const Coverage unpaired = coverageOf(ratioOfMedians, shared, 200, 2000);
    std::printf("%-45s coverage %.3f, mean width %.4f (ratio of medians)\n", shared.name,
                unpaired.share, unpaired.width);
    EXPECT_GT(unpaired.share, 0.97);
    EXPECT_GT(unpaired.width, 4.0 * paired.width);
}

// A/A series of every length estimate 1 on average, as an even count's median is the mean of
// its middle pair: the upper middle alone read 5 % slow at 10 pairs.
TEST(PairedRatio, AnEvenCountIsNotBiased) {
    const Scenario aa{"A/A", 1.0, 0.0, 0.2, 0.0};
    std::mt19937 random(11);
    for (const std::size_t pairs : {6u, 7u, 10u, 20u}) {
        double sum = 0.0;
        constexpr int series = 4000;
        for (int i = 0; i < series; ++i) {
            const Pairs p = simulate(aa, pairs, random);
            sum += std::log(pairedRatio(p.kernel, p.reference).ratio);
        }
        const double meanEstimate = std::exp(sum / series);
        std::printf("%zu pairs: mean A/A estimate %.4f\n", pairs, meanEstimate);
        EXPECT_NEAR(meanEstimate, 1.0, 0.003) << pairs << " pairs";
    }
}

// The timing series, which the window, the sweep and the exports read, holds the paired estimate
// of its pairs.
TEST(PairedRatio, IsTheEstimateTheSeriesGives) {
    std::mt19937 random(3);
    const Pairs p = simulate(scenarios[1], 100, random);
    TimingSeries series;
    for (std::size_t i = 0; i < p.kernel.size(); i += 5) {
        series.addStep(
            {p.kernel.begin() + static_cast<long>(i), p.kernel.begin() + static_cast<long>(i + 5)},
            {p.reference.begin() + static_cast<long>(i),
             p.reference.begin() + static_cast<long>(i + 5)});
    }
    const RatioEstimate expected = pairedRatio(p.kernel, p.reference);
    EXPECT_EQ(series.ratio().ratio, expected.ratio);
    EXPECT_EQ(series.ratio().low, expected.low);
    EXPECT_EQ(series.ratio().high, expected.high);
}

// Worked values: five pairs have no interval yet (the sign test needs six); six pairs give the
// outermost ratios, covering with 62/64 = 96.9 %, moved towards the next ones (78.1 %) by
// lambda = 5 * 0.1 / (1 + 4 * 0.1) = 5/14; a reference time of zero gives no estimate.
TEST(PairedRatio, SmallSeries) {
    const RatioEstimate five = pairedRatio({2, 4, 6, 8, 10}, {1, 2, 3, 4, 5});
    EXPECT_TRUE(five.valid);
    EXPECT_FALSE(five.hasInterval);
    EXPECT_EQ(five.ratio, 2.0);
    const RatioEstimate six = pairedRatio({1, 2, 3, 4, 5, 6}, {1, 1, 1, 1, 1, 1});
    ASSERT_TRUE(six.hasInterval);
    EXPECT_EQ(six.ratio, 3.5);
    EXPECT_NEAR(six.low, 1.0 + 5.0 / 14.0, 1e-12);
    EXPECT_NEAR(six.high, 6.0 - 5.0 / 14.0, 1e-12);
    EXPECT_FALSE(pairedRatio({1, 2}, {1, 0}).valid);
    EXPECT_FALSE(pairedRatio({}, {}).valid);
}

// The answer in the strip above the picture says the ratio to what its interval supports, the
// interval and the runs, against the conflict-free time or, where the reference has conflicts of
// its own, the reference time; no figure before there is one.
TEST(AnswerLine, SaysTheRatioItsIntervalAndTheRuns) {
    const struct {
        RatioEstimate ratio;
        std::size_t runs;
        bool conflictFree;
        const char* line;
    } cases[] = {
        {{}, 0, true, "no runs yet"},
        {{true, 1.93, 1.88, 1.98, true},
         412,
         true,
         "\xc3\x97 1.93 the conflict-free time (1.88-1.98), 412 runs"},
        {{true, 1.0, 0.8, 1.2, true},
         12,
         false,
         "\xc3\x97 1.0 the reference time (0.8-1.2), 12 runs"},
        {{true, 1.5, 1.5, 1.5, false},
         1,
         true,
         "\xc3\x97 1.50 the conflict-free time (interval after more runs), 1 run"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(answerLine(c.ratio, c.runs, c.conflictFree), c.line);
    }
}

} // namespace
} // namespace tessel
