#include "measure/RunStatistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace tessel {
namespace {

struct SeriesCase {
    std::vector<float> samples;
    float median;
    float min;
    float max;
    float average;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const SeriesCase& c, std::ostream* os) {
    *os << testing::PrintToString(c.samples);
}

class RunStatisticsSeries : public ::testing::TestWithParam<SeriesCase> {};

// The median is the sample at rank count / 2: the upper middle, never a mean.
TEST_P(RunStatisticsSeries, SummarisesTheSeries) {
    const SeriesCase& c = GetParam();
    RunStatistics stats;
    for (const float s : c.samples) {
        stats.add(s);
    }
    EXPECT_EQ(stats.runs(), static_cast<int>(c.samples.size()));
    EXPECT_FLOAT_EQ(stats.median(), c.median);
    EXPECT_FLOAT_EQ(stats.min(), c.min);
    EXPECT_FLOAT_EQ(stats.max(), c.max);
    EXPECT_FLOAT_EQ(stats.average(), c.average);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunStatisticsSeries,
    ::testing::Values(SeriesCase{{3, 1, 2}, 2, 1, 3, 2}, SeriesCase{{1, 2}, 2, 1, 2, 1.5f},
                      SeriesCase{{2, 1}, 2, 1, 2, 1.5f}, SeriesCase{{5, 5, 5}, 5, 5, 5, 5},
                      SeriesCase{{4}, 4, 4, 4, 4}, SeriesCase{{1, 1, 2, 2}, 2, 1, 2, 1.5f},
                      SeriesCase{{2, 2, 1, 1}, 2, 1, 2, 1.5f},
                      SeriesCase{{9, 7, 5, 3, 1, 8}, 7, 1, 9, 5.5f}));

TEST(RunStatistics, StartsEmptyWithTheRunLimit) {
    const RunStatistics stats;
    EXPECT_EQ(stats.runs(), 0);
    EXPECT_EQ(stats.maxRuns(), 10000);
    EXPECT_EQ(stats.average(), 0.0f);
    EXPECT_EQ(stats.median(), 0.0f);
    EXPECT_EQ(stats.min(), 0.0f);
    EXPECT_EQ(stats.max(), 0.0f);
}

// The incremental median must agree with sorting, whatever the order and however many ties.
TEST(RunStatistics, MedianMatchesSortingForRandomSeries) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> value(0, 20);
    for (int series = 0; series < 50; ++series) {
        RunStatistics stats;
        std::vector<float> seen;
        for (int i = 0; i < 101; ++i) {
            const auto x = static_cast<float>(value(rng));
            stats.add(x);
            seen.push_back(x);
            std::vector<float> sorted = seen;
            std::sort(sorted.begin(), sorted.end());
            ASSERT_EQ(stats.median(), sorted[sorted.size() / 2]) << "after " << seen.size();
            ASSERT_EQ(stats.min(), sorted.front());
            ASSERT_EQ(stats.max(), sorted.back());
        }
    }
}

TEST(RunStatistics, IgnoresSamplesBeyondTheRunLimit) {
    RunStatistics stats;
    for (int i = 0; i < 10000; ++i) {
        stats.add(static_cast<float>(i % 100));
    }
    const float average = stats.average();
    const float median = stats.median();
    stats.add(1e6f);
    EXPECT_EQ(stats.runs(), 10000);
    EXPECT_EQ(stats.max(), 99.0f);
    EXPECT_EQ(stats.average(), average);
    EXPECT_EQ(stats.median(), median);
}

TEST(RunStatistics, ResetForgetsEverythingAndTheNextSampleStandsAlone) {
    RunStatistics stats;
    for (int i = 0; i < 10000; ++i) {
        stats.add(1.0f);
    }
    stats.reset();
    EXPECT_EQ(stats.runs(), 0);
    EXPECT_EQ(stats.average(), 0.0f);
    EXPECT_EQ(stats.median(), 0.0f);
    EXPECT_EQ(stats.min(), 0.0f);
    EXPECT_EQ(stats.max(), 0.0f);
    stats.add(7.5f);
    EXPECT_EQ(stats.runs(), 1);
    EXPECT_EQ(stats.average(), 7.5f);
    EXPECT_EQ(stats.median(), 7.5f);
    EXPECT_EQ(stats.min(), 7.5f);
    EXPECT_EQ(stats.max(), 7.5f);
    stats.add(0.5f);
    stats.add(3.0f);
    EXPECT_EQ(stats.median(), 3.0f);
}

} // namespace
} // namespace tessel
