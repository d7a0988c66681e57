/*
 * Checks how an access pattern maps sixteen threads to sixteen memory banks and how the node graph
 * shows it. Each case sets the global mode flags, base index and stride, runs one update, and
 * compares links, edges and colours with tables written out by hand. Because these settings are
 * global, the fixture returns them to their defaults afterwards. The palette lookup that supplies
 * the expected bank colours has its own test with worked numbers.
 */
#include "experiments/AccessPattern.h"

#include "experiments/KernelSet.h"
#include "gui/NodeGraph.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>

namespace tessel {
namespace {

// Generalized has no flag of its own: it is the state in which the broadcast, linear and
// consecutive flags are all false.
enum class Mode { Generalized, Broadcast, Linear, Consecutive };

struct PatternCase {
    // Becomes part of the test's name, so GoogleTest needs it to be unique and made of letters and
    // digits.
    const char* name;
    Mode mode;
    // Together with the stride this gives the bank in Generalized mode: (baseIndex + i * stride)
    // mod 16, wrapping at 32 bits. With base 0 and stride 3, thread 6 gets 18 mod 16 = 2.
    std::int32_t baseIndex;
    std::int32_t stride;
    std::array<int, 16> banks;      // bank of thread i
    // Written out separately from the banks because the colour doesn't follow from the link count
    // in every mode.
    std::array<float, 16> colourAt; // palette position of bank j's colour
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const PatternCase& c, std::ostream* os) {
    *os << c.name;
}

// Palette positions for one, two and sixteen hits. The first two are 1/16 and 2/16; sixteen hits
// are placed at 0.99 instead of 16/16 = 1.
constexpr float one = 0.0625f;
constexpr float two = 0.125f;
constexpr float all = 0.99f;

std::array<int, 16> identity() {
    return {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
}
std::array<float, 16> filled(float f) {
    std::array<float, 16> a{};
    a.fill(f);
    return a;
}
std::array<int, 16> allOn(int bank) {
    std::array<int, 16> a{};
    a.fill(bank);
    return a;
}
// The other banks stay at position 0, the colour expected of a bank that no thread hits.
std::array<float, 16> onlyBank(int bank, float f) {
    std::array<float, 16> a = filled(0.0f);
    a[static_cast<std::size_t>(bank)] = f;
    return a;
}

class AccessPatternModel : public ::testing::TestWithParam<PatternCase> {
protected:
    void SetUp() override {
        // The nodes and edges have to exist before the test body calls update(), which relinks and
        // recolours them.
        buildNodeGraph(size);
        const PatternCase& c = GetParam();
        // The accessors return references to shared settings. Each flag is assigned, not just the
        // chosen one, so at most one is true.
        AccessPattern::broadcast() = c.mode == Mode::Broadcast;
        AccessPattern::linear() = c.mode == Mode::Linear;
        AccessPattern::consecutive() = c.mode == Mode::Consecutive;
        KernelSet::baseIndex() = c.baseIndex;
        KernelSet::stride() = c.stride;
    }
    void TearDown() override {
        AccessPattern::broadcast() = false;
        AccessPattern::linear() = false;
        AccessPattern::consecutive() = false;
        // Base 0 and stride 1 with no flag set is the same state as the "Initial" case.
        KernelSet::baseIndex() = 0;
        KernelSet::stride() = 1;
    }
    FixedSize size{1366, 768};
};

// Every update links each thread to one bank, points its edge there, colours each bank by the
// threads that hit it, and empties the statistics.
TEST_P(AccessPatternModel, LinksColoursAndResets) {
    const PatternCase& c = GetParam();
    RunStatistics stats;
    // Without a recorded run the check for zero runs would pass even if update() left the
    // statistics alone.
    stats.add(1.0f);
    AccessPattern::update(stats, size);
    EXPECT_EQ(stats.runs(), 0);

    std::array<std::size_t, 16> expectedLinks{};
    for (std::size_t i = 0; i < 16; ++i) {
        const GraphNode& thread = threadNodes()[i];
        const auto links = thread.linkedNodes();
        // ASSERT protects the links[0] reads below. A count of one also shows that links from
        // building the graph were replaced and not added to.
        ASSERT_EQ(links.size(), 1u);
        EXPECT_EQ(links[0]->index(), c.banks[i]) << "thread " << i;
        // Compares addresses: the edge must end at the very node the thread links to, not at an
        // equal copy.
        EXPECT_EQ(&edges()[i].to(), links[0]);
        // Corner 2 lies at the bank's end, 4 below the middle of its rectangle: with y 100 and
        // height 20 it is at 114.
        EXPECT_EQ(edges()[i].corners()[2].y,
                  static_cast<float>(links[0]->rect().y() + links[0]->rect().height() / 2 + 4));
        // Tallied from the case's bank table, so the banks' link counts are checked against the
        // same source as the threads' links.
        ++expectedLinks[static_cast<std::size_t>(c.banks[i])];
    }
    for (std::size_t j = 0; j < 16; ++j) {
        const GraphNode& bank = bankNodes()[j];
        EXPECT_EQ(bank.linkCount(), expectedLinks[j]) << "bank " << j;
        // Exact comparison works because the expected colour comes from the same lookup; the
        // numbers behind it are checked in the PaletteValue test.
        EXPECT_EQ(bank.color(), AccessPattern::paletteValue(c.colourAt[j])) << "bank " << j;
    }
    // Thread nodes keep the colour they were built with; the edge runs between both colours.
    EXPECT_EQ(threadNodes()[7].color(), distinctPalette[16]);
    // Thread 7 stands as a sample: index 0 holds the red of the edge's thread end and index 6 the
    // red of its bank end.
    const auto colors = edges()[7].colorData();
    EXPECT_EQ(colors[0], distinctPalette[16].r);
    EXPECT_EQ(colors[6], edges()[7].to().color().r);
}

// The extreme cases pin down 32-bit wrapping: base -3 gives thread 0 bank 13, and base INT_MAX
// gives it 15, after which thread 1 wraps to 0. INT_MIN is a multiple of 16, so as a stride it
// keeps all threads on bank 0. The last three cases carry base 9 and stride 2 to show that their
// modes ignore both. Broadcast expects the one-hit colour although sixteen threads link to bank 0,
// and Consecutive the two-hit colour with one link per bank.
INSTANTIATE_TEST_SUITE_P(
    Patterns, AccessPatternModel,
    ::testing::Values(
        PatternCase{"Initial", Mode::Generalized, 0, 1, identity(), filled(one)},
        PatternCase{"StrideTwo",
                    Mode::Generalized,
                    0,
                    2,
                    {0, 2, 4, 6, 8, 10, 12, 14, 0, 2, 4, 6, 8, 10, 12, 14},
                    {two, 0, two, 0, two, 0, two, 0, two, 0, two, 0, two, 0, two, 0}},
        PatternCase{"OddStrideIsAPermutation",
                    Mode::Generalized,
                    0,
                    3,
                    {0, 3, 6, 9, 12, 15, 2, 5, 8, 11, 14, 1, 4, 7, 10, 13},
                    filled(one)},
        PatternCase{"StrideZero", Mode::Generalized, 5, 0, allOn(5), onlyBank(5, all)},
        PatternCase{"StrideSixteen", Mode::Generalized, 0, 16, allOn(0), onlyBank(0, all)},
        PatternCase{"BaseSeventeen",
                    Mode::Generalized,
                    17,
                    1,
                    {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0},
                    filled(one)},
        PatternCase{"NegativeBaseWrapsLikeTheKernels",
                    Mode::Generalized,
                    -3,
                    1,
                    {13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
                    filled(one)},
        PatternCase{"NegativeStride",
                    Mode::Generalized,
                    0,
                    -1,
                    {0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1},
                    filled(one)},
        PatternCase{"MinimumBase", Mode::Generalized, INT_MIN, 0, allOn(0), onlyBank(0, all)},
        PatternCase{"MaximumBaseOverflows",
                    Mode::Generalized,
                    INT_MAX,
                    1,
                    {15, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14},
                    filled(one)},
        PatternCase{"MaximumStrideOverflows",
                    Mode::Generalized,
                    0,
                    INT_MAX,
                    {0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1},
                    filled(one)},
        PatternCase{"MinimumStride", Mode::Generalized, 0, INT_MIN, allOn(0), onlyBank(0, all)},
        PatternCase{"Broadcast", Mode::Broadcast, 9, 2, allOn(0), onlyBank(0, one)},
        PatternCase{"Linear", Mode::Linear, 9, 2, identity(), filled(one)},
        PatternCase{"Consecutive", Mode::Consecutive, 9, 2, identity(), filled(two)}),
    [](const auto& info) { return std::string(info.param.name); });

// Worked values: one link lies at t = 0.9375 between entries 0 and 1, sixteen at f = 0.99.
TEST(PaletteValue, InterpolatesNeighbouringEntries) {
    const Rgba oneLink = AccessPattern::paletteValue(0.0625f);
    // Entry 0 has red 0.1 and entry 1 red 0.22. The position 0.0625 times 15 gives t = 0.9375,
    // which weights entry 1, and the remaining 0.0625 weights entry 0.
    EXPECT_FLOAT_EQ(oneLink.r, 0.0625f * 0.1f + 0.9375f * 0.22f);
    EXPECT_FLOAT_EQ(oneLink.g, 0.0625f * 0.1f + 0.9375f * 0.55f);
    EXPECT_EQ(AccessPattern::paletteValue(0.0f), heatPalette[0]);
    const Rgba full = AccessPattern::paletteValue(0.99f);
    // An absolute tolerance is used because EXPECT_FLOAT_EQ allows only four float steps, about
    // 4e-9 near 0.01, which is tighter than the rounding of a position computed from 0.99f.
    EXPECT_NEAR(full.r, 0.79f, 1e-6f);
    EXPECT_NEAR(full.g, 0.01f, 1e-6f);
    EXPECT_FLOAT_EQ(full.a, 1.0f);
}

} // namespace
} // namespace tessel
