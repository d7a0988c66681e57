#include "experiments/AccessTrace.h"
#include "experiments/TraceSummary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tessel {
namespace {

// Lane i touches `words` words from first + i · step; lanes listed in `absent` take no part.
std::vector<LaneTouch> strided(int lanes, std::uint32_t first, std::uint32_t step, int words,
                               std::vector<int> absent = {}) {
    std::vector<LaneTouch> touches(static_cast<std::size_t>(lanes));
    for (int i = 0; i < lanes; ++i) {
        if (std::find(absent.begin(), absent.end(), i) == absent.end()) {
            touches[static_cast<std::size_t>(i)] =
                LaneAccess{first + static_cast<std::uint32_t>(i) * step, words};
        }
    }
    return touches;
}

struct TouchCase {
    const char* name;
    std::vector<LaneTouch> touches;
    int banks;
    AccessShape shape;
    int degree;
    int passes;
};

class RequestOfTouches : public ::testing::TestWithParam<TouchCase> {};

// A lane's words may start anywhere: each word falls in its own bank, and the phases are as wide
// as the banks hold lanes of that many words.
TEST_P(RequestOfTouches, CountsEveryWordWhereverItStarts) {
    const TouchCase& c = GetParam();
    const RequestAnalysis request(c.touches, c.banks, c.shape);
    EXPECT_EQ(request.degree(), c.degree);
    EXPECT_EQ(request.passes(), c.passes);
}

INSTANTIATE_TEST_SUITE_P(
    Touches, RequestOfTouches,
    ::testing::Values(
        // 64-bit pairs from word 1: words 1-32 in one phase of 16 lanes, every bank once.
        TouchCase{"OddPairs", strided(16, 1, 2, 2), 32, {64, AccessKind::Load, 16}, 1, 1},
        // Pairs 3 words apart: word 33 meets word 1 in bank 1.
        TouchCase{"PairsThreeApart", strided(16, 0, 3, 2), 32, {64, AccessKind::Load, 16}, 2, 2},
        // The same words as aligned elements 0-15 would be, taken one lane's pair at a time.
        TouchCase{"AlignedPairs", strided(32, 0, 2, 2), 32, {64, AccessKind::Load, 32}, 1, 2},
        // Quads from word 2, straddling elements: four phases of 4 lanes, each word in a bank
        // of its own.
        TouchCase{
            "QuadsFromWordTwo", strided(16, 2, 4, 4, {}), 16, {128, AccessKind::Load, 16}, 1, 4},
        TouchCase{"NoLane",
                  strided(16, 0, 1, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}),
                  16,
                  {32, AccessKind::Load, 16},
                  0,
                  0}),
    [](const ::testing::TestParamInfo<TouchCase>& info) { return std::string(info.param.name); });

// Two sites over two waves: each site's figures are its own requests', the whole trace's all of
// them, and the worst request is named by its wave and place.
TEST(TraceSummary, SiteByIdAndWhole) {
    AccessTrace trace;
    trace.waveLanes = 16;
    trace.threads = 32;
    trace.sites = {{7, AccessKind::Load, 1, {std::nullopt, "a.comp", 12, 5, {}}},
                   {9, AccessKind::Store, 1, {std::nullopt, "a.comp", 20, 9, {}}}};
    trace.requests = {
        {0, 0, 0, strided(16, 0, 1, 1)},  // site 7: 1 pass
        {1, 0, 0, strided(16, 0, 2, 1)},  // site 9: 2-way
        {0, 0, 1, strided(16, 16, 1, 1)}, // site 7: 1 pass
        {1, 0, 1, strided(16, 0, 4, 1)},  // site 9: 4-way, the worst
    };
    const TraceSummary summary = summarise(trace, 16);
    ASSERT_EQ(summary.sites.size(), 2u);
    EXPECT_EQ(summary.sites[0].site.origin.line, 12);
    EXPECT_EQ(summary.sites[0].cost.worstDegree, 1);
    EXPECT_EQ(summary.sites[0].cost.requests, 2u);
    EXPECT_DOUBLE_EQ(summary.sites[1].cost.meanPasses(), 3.0);
    EXPECT_EQ(summary.sites[1].cost.excessPasses(), 4u);
    ASSERT_TRUE(summary.whole.worst.has_value());
    EXPECT_EQ(summary.whole.worst->wave, 1u);
    EXPECT_EQ(summary.whole.worst->index, 3u);
    EXPECT_EQ(summary.whole.worstDegree, 4);
    EXPECT_DOUBLE_EQ(summary.whole.meanPasses(), 2.0);
    EXPECT_DOUBLE_EQ(summary.whole.meanFewestPasses(), 1.0);
    EXPECT_EQ(summary.degrees, (std::vector<int>{1, 2, 1, 4}));
    EXPECT_TRUE(summary.requestsDiffer);

    // Merged with another part of the same shader, a site adds to the site of its id.
    AccessTrace more;
    more.waveLanes = 16;
    more.sites = {trace.sites[1]};
    more.requests = {{0, 1, 0, strided(16, 0, 8, 1)}};
    TraceSummary both = summary;
    both.merge(summarise(more, 16));
    ASSERT_EQ(both.sites.size(), 2u);
    EXPECT_EQ(both.sites[1].cost.requests, 3u);
    EXPECT_EQ(both.sites[1].cost.worstDegree, 8);
    EXPECT_EQ(both.whole.worst->workGroup, 1u);
    EXPECT_EQ(both.whole.requests, 5u);
}

// Requests alike in every figure do not differ, whichever words they touch.
TEST(TraceSummary, AlikeRequestsDoNotDiffer) {
    AccessTrace trace;
    trace.waveLanes = 16;
    trace.sites = {{0, AccessKind::Load, 1, {0, {}, 0, 0, {}}},
                   {1, AccessKind::Load, 1, {1, {}, 0, 0, {}}}};
    trace.requests = {{0, 0, 0, strided(16, 0, 1, 1)}, {1, 0, 0, strided(16, 32, 1, 1)}};
    EXPECT_FALSE(summarise(trace, 16).requestsDiffer);
}

// A recording of first words by thread, handed to the requests the model says each thread takes
// part in: the same words agree; a wrong, missing or extra record is named by its thread and its
// access, counted from 1.
TEST(TracedLike, NamesTheFirstRecordThatDiffers) {
    AccessTrace expected;
    expected.waveLanes = 4;
    expected.threads = 8;
    expected.sites = {{0, AccessKind::Load, 1, {0, {}, 0, 0, {}}},
                      {1, AccessKind::Load, 1, {1, {}, 0, 0, {}}}};
    expected.requests = {{0, 0, 0, strided(4, 0, 1, 1)},
                         {1, 0, 0, strided(4, 8, 1, 1, {2})},
                         {0, 0, 1, strided(4, 4, 1, 1)}};
    const std::vector<std::vector<std::uint32_t>> same = {{0, 8}, {1, 9}, {2}, {3, 11},
                                                          {4},    {5},    {6}, {7}};
    const auto heldAgainst = [&](const std::vector<std::vector<std::uint32_t>>& recorded) {
        std::vector<std::size_t> used;
        const AccessTrace traced = tracedLike(expected, recorded, used);
        const std::string differs = firstDifference(expected, traced);
        return differs.empty() ? firstRecordLeft(recorded, used) : differs;
    };
    EXPECT_EQ(heldAgainst(same), "");

    auto wrong = same;
    wrong[3][1] = 12;
    EXPECT_EQ(heldAgainst(wrong), "lane 3, load 2");
    auto missing = same;
    missing[5].clear();
    EXPECT_EQ(heldAgainst(missing), "lane 5, load 1");
    auto extra = same;
    extra[2].push_back(10);
    EXPECT_EQ(heldAgainst(extra), "lane 2, load 2");
    EXPECT_EQ(heldAgainst({}), "lane 0, load 1");
}

} // namespace
} // namespace tessel
