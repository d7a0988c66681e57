#include "gui/ConflictPicture.h"
#include "gui/ChosenLook.h"
#include "gui/Palette.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <utility>

namespace tessel {
namespace {

using Bands = std::set<std::pair<int, int>>;

// The choices' pattern modelled, and the load chosen handed to the picture, as the window does.
void showChoices(ConflictPicture& picture, const Choices& choices, const SizeSource& size) {
    picture.show(choices.pattern().access().shownRequest(choices.shownLoad, choices.expression),
                 lookOf(choices), size);
}

struct PictureCase {
    const char* name;
    int slot;
    std::int32_t baseIndex;
    std::int32_t stride;
    const char* sharedSize;
    const char* localSize;
    int banks;
    // Bands that must be drawn, and bands that must not.
    Bands present;
    Bands absent;
    // Distinct words that banks 0, 1 and 2 serve in one load, which their colours show.
    std::array<int, 3> heat;
};

void PrintTo(const PictureCase& c, std::ostream* os) {
    *os << c.name;
}

Choices choicesOf(const PictureCase& c) {
    Choices choices;
    choices.kernel = *kernelOfSlot(c.slot);
    choices.experiment = kernelInfo(choices.kernel).experiment;
    choices.baseIndex = c.baseIndex;
    choices.stride = c.stride;
    choices.sharedSize = validatedSize(c.sharedSize, maxSharedSize);
    choices.localSize = validatedSize(c.localSize, maxLocalSize);
    choices.banks = c.banks;
    return choices;
}

Bands drawnBands(const ConflictPicture& picture) {
    Bands bands;
    for (const EdgeMesh& edge : picture.graph().edges()) {
        bands.emplace(edge.from().index(), edge.to().index());
    }
    return bands;
}

class ConflictPictureCase : public ::testing::TestWithParam<PictureCase> {
protected:
    FixedSize size{1366, 768};
};

// The picture draws the model: a band from each thread to the bank of every word it reads, one
// box per lane and bank, and bank colours by distinct words per load. It is the same whether
// drawn from the start or shown after other choices.
TEST_P(ConflictPictureCase, DrawsTheModel) {
    const PictureCase& c = GetParam();
    ConflictPicture fresh(size);
    showChoices(fresh, choicesOf(c), size);
    ConflictPicture changed(size);
    showChoices(changed, Choices(), size);
    showChoices(changed, choicesOf(c), size);
    for (const ConflictPicture* picture : {&fresh, &changed}) {
        const NodeGraph& graph = picture->graph();
        ASSERT_EQ(graph.threads().size(), static_cast<std::size_t>(c.banks));
        ASSERT_EQ(graph.banks().size(), static_cast<std::size_t>(c.banks));

        const Bands bands = drawnBands(*picture);
        EXPECT_EQ(bands.size(), graph.edges().size()) << "a band is drawn twice";
        for (const auto& band : c.present) {
            EXPECT_EQ(bands.count(band), 1u) << "missing " << band.first << " -> " << band.second;
        }
        for (const auto& band : c.absent) {
            EXPECT_EQ(bands.count(band), 0u)
                << "unexpected " << band.first << " -> " << band.second;
        }
        for (int bank = 0; bank < 3; ++bank) {
            const Rgba expected =
                degreeColour(c.heat[static_cast<std::size_t>(bank)], Palette::Classic);
            EXPECT_EQ(graph.banks()[static_cast<std::size_t>(bank)].color(), expected)
                << "bank " << bank;
        }
        // Edges end where their bank box is and carry its colour.
        for (const EdgeMesh& edge : graph.edges()) {
            const RelativeRect& r = edge.to().rect();
            EXPECT_EQ(edge.corners()[2].y, static_cast<float>(r.y() + r.height() / 2 + 4));
            EXPECT_EQ(edge.colorData()[6], edge.to().color().r);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, ConflictPictureCase,
    ::testing::Values(
        // The start-up picture: thread i to bank i, one word each.
        PictureCase{
            "Initial", 2, 0, 1, "4096", "64", 16, {{0, 0}, {1, 1}, {15, 15}}, {{1, 2}}, {1, 1, 1}},
        PictureCase{"StrideTwo", 2, 0, 2, "4096", "64", 16, {{1, 2}, {8, 0}}, {{1, 1}}, {2, 0, 2}},
        // One word read by every thread is one access, as the broadcast kernel shows.
        PictureCase{"StrideZeroIsABroadcast",
                    2,
                    0,
                    0,
                    "4096",
                    "64",
                    16,
                    {{0, 0}, {15, 0}},
                    {{1, 1}},
                    {1, 0, 0}},
        PictureCase{"Broadcast", 3, 9, 2, "4096", "64", 16, {{7, 0}}, {{7, 7}}, {1, 0, 0}},
        PictureCase{"StrideSixteen", 2, 0, 16, "4096", "64", 16, {{9, 0}}, {}, {16, 0, 0}},
        // Modulo 16 every index is word 5.
        PictureCase{
            "SharedSixteenWrapsToOneWord", 2, 5, 16, "16", "64", 16, {{3, 5}}, {}, {0, 0, 0}},
        PictureCase{"Shared1234StrideMinusOne",
                    2,
                    0,
                    -1,
                    "1234",
                    "64",
                    16,
                    {{1, 7}, {8, 0}},
                    {{1, 15}},
                    {2, 1, 1}},
        PictureCase{"MinimumStride", 2, 0, INT_MIN, "4096", "64", 16, {{3, 0}}, {}, {1, 0, 0}},
        // The first load: thread i reads 2i, so half the banks serve two words each, and the
        // others stay idle; its partner 2i + 1 is the next load.
        PictureCase{"TwoConsecutiveElements",
                    1,
                    0,
                    1,
                    "4096",
                    "64",
                    16,
                    {{1, 2}, {8, 0}},
                    {{1, 1}, {1, 3}, {8, 1}},
                    {2, 0, 2}},
        // Linear addressing first reads i: one band, one word a bank.
        PictureCase{"LinearAddressing", 0, 0, 1, "4096", "64", 16, {{1, 1}}, {{1, 2}}, {1, 1, 1}},
        PictureCase{"BufferKernel", 4, 0, 2, "4096", "64", 16, {{1, 2}}, {}, {2, 0, 2}},
        // Threads beyond the local size do not exist and have no band.
        PictureCase{"SmallGroup", 2, 0, 1, "4096", "2", 16, {{1, 1}}, {{2, 2}}, {1, 1, 0}},
        PictureCase{
            "ThirtyTwoBanksStrideThirtyTwo", 2, 0, 32, "4096", "64", 32, {{31, 0}}, {}, {32, 0, 0}},
        PictureCase{"ThirtyTwoBanksStrideSixteen",
                    2,
                    0,
                    16,
                    "4096",
                    "64",
                    32,
                    {{1, 16}, {2, 0}},
                    {},
                    {16, 0, 0}},
        PictureCase{
            "ThirtyTwoBanksStrideOne", 2, 0, 1, "4096", "64", 32, {{31, 31}}, {}, {1, 1, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// Hovering tells the words: a thread its word and bank, a bank its words and threads.
TEST(ConflictPictureTooltips, NameWordsBanksAndThreads) {
    const FixedSize size{1366, 768};
    Choices choices;
    choices.stride = 16;
    choices.localSize = validatedSize("3", maxLocalSize);
    ConflictPicture picture(size);
    showChoices(picture, choices, size);
    const NodeGraph& graph = picture.graph();
    EXPECT_EQ(graph.threads()[1].tooltip(), "Thread 1 reads word 16 in bank 0");
    EXPECT_EQ(graph.threads()[5].tooltip(), "Thread 5 does not exist: the local size is 3");
    EXPECT_EQ(graph.banks()[0].tooltip(),
              "Bank 0: word 0 (thread 0), word 16 (thread 1), word 32 (thread 2): 3 passes");
    EXPECT_EQ(graph.banks()[1].tooltip(), "Bank 1: idle");
    EXPECT_EQ(picture.caption(), "3-way bank conflict: 3 passes instead of 1; 15 of 16 banks idle; "
                                 "lanes 0-15 of a 16-lane wave shown");

    choices.kernel = Kernel::ReduceConsecutive;
    choices.experiment = Experiment::ReduceOperation;
    choices.localSize = validatedSize("64", maxLocalSize);
    showChoices(picture, choices, size);
    EXPECT_EQ(graph.threads()[1].tooltip(), "Thread 1 reads word 2 in bank 2");
    EXPECT_EQ(graph.banks()[0].tooltip(),
              "Bank 0: word 0 (thread 0), word 16 (thread 8): 2 passes");
    EXPECT_EQ(graph.banks()[1].tooltip(), "Bank 1: idle");

    // The next load, the partners 2i + 1: the odd banks.
    choices.shownLoad = 1;
    showChoices(picture, choices, size);
    EXPECT_EQ(picture.load(), 1u);
    EXPECT_EQ(graph.threads()[1].tooltip(), "Thread 1 reads word 3 in bank 3");
    EXPECT_EQ(graph.banks()[0].tooltip(), "Bank 0: idle");
    EXPECT_EQ(picture.caption().rfind("load 2 of ", 0), 0u) << picture.caption();
    // Past the last load the picture shows the last.
    choices.shownLoad = 1u << 30;
    showChoices(picture, choices, size);
    EXPECT_EQ(picture.load(), choices.pattern().access().loadCount() - 1);
}

// A custom index adds the thread's place in the block and the index's value, and says the
// modulo where the value passes the shared size; the caption names the index.
TEST(ConflictPictureTooltips, CustomIndexShowsXYAndTheValue) {
    const FixedSize size{1366, 768};
    Choices choices;
    choices.experiment = Experiment::CustomAccess;
    choices.kernel = Kernel::CustomShared;
    choices.expression = "x * 33 + y * 1000";
    choices.width = validatedSize("8", maxLocalSize);
    choices.sharedSize = validatedSize("2048", maxSharedSize);
    ConflictPicture picture(size);
    showChoices(picture, choices, size);
    const NodeGraph& graph = picture.graph();
    EXPECT_EQ(graph.threads()[3].tooltip(),
              "Thread 3 reads word 99 in bank 3\nx = 3, y = 0: x * 33 + y * 1000 = 99");
    // 1000 * 1 + 33 * 2 = 1066; with 64 words of shared memory it would wrap.
    EXPECT_EQ(graph.threads()[10].tooltip(),
              "Thread 10 reads word 1066 in bank 10\nx = 2, y = 1: x * 33 + y * 1000 = 1066");
    EXPECT_EQ(picture.caption().rfind("x * 33 + y * 1000, width 8: ", 0), 0u) << picture.caption();

    choices.sharedSize = validatedSize("1000", maxSharedSize);
    choices.kernel = Kernel::CustomBuffer;
    showChoices(picture, choices, size);
    EXPECT_EQ(graph.threads()[10].tooltip(),
              "Thread 10 reads word 66 in bank 2\nx = 2, y = 1: x * 33 + y * 1000 = 1066, modulo "
              "the shared size 1000\n(from a storage buffer, which has no banks)");
}

// A request from any source: words that do not start an element, threads named from the wave's
// first, the source's note after each thread's words, and a thread past the work group dimmed.
TEST(ConflictPictureTooltips, AnyRequestWithTheSourcesNotes) {
    const FixedSize size{1366, 768};
    std::vector<LaneTouch> lanes(16);
    for (std::uint32_t i = 0; i < 16; ++i) {
        lanes[i] = LaneAccess{1 + 2 * i, 2};
    }
    ShownRequest shown{RequestAnalysis(lanes, 32, {64, AccessKind::Load, 16}),
                       0,
                       32,
                       40,
                       "from a shader",
                       [](std::uint32_t thread) { return "\nline " + std::to_string(thread); }};
    ConflictPicture picture(size);
    picture.show(shown, PictureLook{}, size);
    const NodeGraph& graph = picture.graph();
    ASSERT_EQ(graph.threads().size(), 16u);
    EXPECT_EQ(graph.threads()[0].tooltip(),
              "Thread 32 reads the 64-bit access at words 1-2 in banks 1, 2\nline 32");
    EXPECT_EQ(graph.banks()[0].tooltip(), "Bank 0: word 32 (thread 47)");
    EXPECT_EQ(graph.threads()[8].tooltip(), "Thread 40 does not exist: the local size is 40");
    EXPECT_TRUE(graph.threads()[8].isDimmed());
    EXPECT_EQ(picture.caption(), "from a shader; lanes 32-47 of a 16-lane wave shown");
    EXPECT_EQ(drawnBands(picture).count({15, 0}), 1u);
}

// Another kernel or bank count is shown as asked, the node graph rebuilt for a new bank count,
// and every show tells a band renderer that the bands changed.
TEST(ConflictPictureShow, FollowsTheChoices) {
    const FixedSize size{1366, 768};
    Choices choices;
    ConflictPicture picture(size);
    showChoices(picture, choices, size);
    ASSERT_EQ(drawnBands(picture).count({1, 1}), 1u);
    const std::uint64_t first = picture.bandsVersion();
    choices.kernel = Kernel::NBodyBroadcast;
    showChoices(picture, choices, size);
    // The broadcast: every thread's band goes to bank 0.
    EXPECT_EQ(drawnBands(picture).count({1, 1}), 0u);
    EXPECT_EQ(drawnBands(picture).count({1, 0}), 1u);
    EXPECT_NE(picture.bandsVersion(), first);
    choices.banks = 32;
    showChoices(picture, choices, size);
    EXPECT_EQ(picture.graph().threads().size(), 32u);
    EXPECT_EQ(picture.graph().edges().size(), 32u);
    choices.banks = 16;
    showChoices(picture, choices, size);
    EXPECT_EQ(picture.graph().banks().size(), 16u);
}

// A request served in phases shows one phase's lanes at a time: a 128-bit lane is a box four bank
// rows tall with a band to each of its four banks, a bank is coloured by the words it serves in
// that phase, and the caption and tooltips name the element, the phases and the passes.
TEST(ConflictPicturePhases, OnePhaseAtATime) {
    const FixedSize size{1366, 768};
    Choices choices;
    choices.experiment = Experiment::CustomAccess;
    choices.kernel = Kernel::CustomShared;
    choices.expression = "tid * 2";
    choices.banks = 32;
    choices.elementBits = 128;
    ConflictPicture picture(size);
    showChoices(picture, choices, size);
    const NodeGraph& graph = picture.graph();
    ASSERT_EQ(graph.threads().size(), 8u);
    EXPECT_EQ(graph.banks().size(), 32u);
    // Lane 1's element 2 covers words 8-11; lane 4's element 8, words 32-35, meets lane 0's.
    EXPECT_EQ(drawnBands(picture),
              (Bands{{0, 0},  {0, 1},  {0, 2},  {0, 3},  {1, 8},  {1, 9},  {1, 10}, {1, 11},
                     {2, 16}, {2, 17}, {2, 18}, {2, 19}, {3, 24}, {3, 25}, {3, 26}, {3, 27},
                     {4, 0},  {4, 1},  {4, 2},  {4, 3},  {5, 8},  {5, 9},  {5, 10}, {5, 11},
                     {6, 16}, {6, 17}, {6, 18}, {6, 19}, {7, 24}, {7, 25}, {7, 26}, {7, 27}}));
    const Palette palette = choices.palette;
    EXPECT_EQ(graph.banks()[0].color(), degreeColour(2, palette, choices.theme));
    EXPECT_EQ(graph.banks()[4].color(), degreeColour(0, palette, choices.theme));
    // A lane's box spans the four rows of its element's words.
    // (The rectangles count from the bottom.)
    EXPECT_EQ(graph.threads()[0].rect().y(), graph.banks()[3].rect().y());
    EXPECT_EQ(graph.threads()[0].rect().y() + graph.threads()[0].rect().height(),
              graph.banks()[0].rect().y() + graph.banks()[0].rect().height());
    EXPECT_EQ(graph.threads()[1].tooltip(),
              "Thread 1 reads the 128-bit element 2: words 8-11 in banks 8, 9, 10, 11\n"
              "x = 1, y = 0: tid * 2 = 2");
    EXPECT_EQ(graph.banks()[0].tooltip(),
              "Bank 0: word 0 (thread 0), word 32 (thread 4): 2 passes");
    EXPECT_EQ(picture.caption(),
              "tid * 2, width 32: 128-bit loads are served 8 lanes a pass: 4 passes at the least, "
              "here 8 (2-way conflict); phase 1 of 4 shown: lanes 0-7 of a 32-lane wave");

    // The third phase: lanes 16-23, named as such.
    choices.shownPhase = 2;
    showChoices(picture, choices, size);
    EXPECT_EQ(picture.phase(), 2u);
    EXPECT_EQ(graph.threads().front().plainLabel(), "Thread 16");
    EXPECT_NE(picture.caption().find("phase 3 of 4 shown: lanes 16-23"), std::string::npos);

    // Sixteen bins updated atomically by a 32-lane wave: two updates in each bin's bank, one
    // after another, and the legend counts updates.
    choices.expression = "tid % 16";
    choices.elementBits = 32;
    choices.access = AccessKind::Atomic;
    choices.shownPhase = 0;
    showChoices(picture, choices, size);
    EXPECT_EQ(graph.threads().size(), 32u);
    EXPECT_EQ(graph.threads()[17].tooltip().rfind("Thread 17 adds 1 to word 1 in bank 1", 0), 0u);
    EXPECT_EQ(graph.banks()[1].tooltip(),
              "Bank 1: word 1 (threads 1, 17): 2 atomic updates, one after another");
    EXPECT_EQ(graph.banks()[1].color(), degreeColour(2, palette, choices.theme));
    EXPECT_EQ(std::string(picture.legendHeading()), "atomic updates a bank takes:");
    choices.access = AccessKind::Store;
    showChoices(picture, choices, size);
    EXPECT_EQ(graph.banks()[1].color(), degreeColour(1, palette, choices.theme));
    EXPECT_EQ(std::string(picture.legendHeading()), "words a bank writes:");
}

} // namespace
} // namespace tessel

namespace tessel {
namespace {

// Two pictures stand side by side, each in the frame it is given and under its own ID prefix:
// every box of one lies within its half, no GUI window name is shared, and the default frame
// keeps the one picture where it always stood.
TEST(ConflictPictureFrame, TwoPicturesSideBySide) {
    const FixedSize size(1366, 768);
    ConflictPicture whole(size);
    ConflictPicture left(size, PictureFrame::within(0.28f, 0.64f, "A"));
    ConflictPicture right(size, PictureFrame::within(0.64f, 1.0f, "B"));
    Choices stride2;
    stride2.stride = 2;
    showChoices(whole, Choices(), size);
    showChoices(left, Choices(), size);
    showChoices(right, stride2, size);
    EXPECT_EQ(whole.graph().threads()[0].rect().x(), 546);
    EXPECT_EQ(whole.graph().threads()[0].windowName(), "Thread 0");
    const auto within = [](const ConflictPicture& picture, float from, float to) {
        for (const auto* column : {&picture.graph().threads(), &picture.graph().banks()}) {
            for (const GraphNode& node : *column) {
                const auto& r = node.rect();
                if (r.x() < static_cast<int>(from * 1366.0f) ||
                    r.x() + r.width() > static_cast<int>(to * 1366.0f) + 1) {
                    return false;
                }
            }
        }
        return true;
    };
    EXPECT_TRUE(within(left, 0.28f, 0.64f));
    EXPECT_TRUE(within(right, 0.64f, 1.0f));
    EXPECT_EQ(left.graph().threads()[3].windowName(), "Thread 3##A");
    EXPECT_EQ(right.graph().banks()[3].windowName(), "Bank 3##B");
    // The labels stay what the user reads.
    EXPECT_EQ(right.graph().banks()[3].label(), "Bank 3");
    // Each shows its own pattern: stride 2 on the right halves the banks used.
    EXPECT_EQ(left.caption().rfind("no conflict", 0), 0u) << left.caption();
    EXPECT_EQ(right.caption().rfind("2-way bank conflict", 0), 0u) << right.caption();
    EXPECT_EQ(drawnBands(right).size(), 16u);
}

} // namespace
} // namespace tessel
