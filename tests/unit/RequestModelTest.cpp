#include "experiments/RequestModel.h"
#include "experiments/IndexExpression.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessel {
namespace {

struct RequestCase {
    const char* index;
    int banks;
    AccessShape shape;
    // Words of shared memory and the local size: lanes at or beyond it take no part.
    std::uint32_t sharedWords = 4096;
    std::uint32_t localSize = 64;
    int degree;
    int passes;
    int fewest;
};

// Lane i's element: the index at tid = i, modulo the elements that fit the shared words.
std::vector<LaneWord> elementsOf(const RequestCase& c) {
    const auto parsed = IndexExpression::parse(c.index);
    EXPECT_TRUE(parsed.expression) << c.index << ": " << parsed.error;
    const std::uint32_t elements =
        c.sharedWords / static_cast<std::uint32_t>(c.shape.wordsPerElement());
    std::vector<LaneWord> lanes;
    for (std::uint32_t lane = 0; lane < static_cast<std::uint32_t>(c.shape.lanes(c.banks));
         ++lane) {
        if (lane >= c.localSize) {
            lanes.push_back(std::nullopt);
            continue;
        }
        lanes.push_back(parsed.expression->evaluate({lane, 0, 1, 32}).value % elements);
    }
    return lanes;
}

// Worked by hand: a 128-bit lane covers four words, so 32 banks serve 8 lanes a pass; a stride
// of two elements puts two lanes of a phase on each bank used. A 64-lane wave of 32-bit loads is
// two phases of 32. Lanes reading one word share it, lanes writing it make one write, but atomic
// adds on it are served one after another. 16 banks serve 16 lanes of 32 bits a pass, 4 of 128.
// With 100 words, 50 64-bit elements: tid + 40 runs 40 … 49, then 0 … 21, so the first phase's
// words 96 … 99 meet 0 … 3 in banks 0 to 3. A local size of 8 leaves three of four phases idle.
const RequestCase requestCases[] = {
    {"tid", 32, {128, AccessKind::Load, 32}, 4096, 64, 1, 4, 4},
    {"tid * 2", 32, {128, AccessKind::Load, 32}, 4096, 64, 2, 8, 4},
    {"tid", 32, {64, AccessKind::Load, 32}, 4096, 64, 1, 2, 2},
    {"tid * 2", 32, {64, AccessKind::Load, 32}, 4096, 64, 2, 4, 2},
    {"tid * 2", 32, {32, AccessKind::Load, 64}, 4096, 64, 2, 4, 2},
    {"0", 32, {32, AccessKind::Load, 32}, 4096, 64, 1, 1, 1},
    {"0", 32, {32, AccessKind::Store, 32}, 4096, 64, 1, 1, 1},
    {"0", 32, {32, AccessKind::Atomic, 32}, 4096, 64, 32, 32, 1},
    {"tid % 16", 32, {32, AccessKind::Load, 32}, 4096, 64, 1, 1, 1},
    {"tid % 16", 32, {32, AccessKind::Atomic, 32}, 4096, 64, 2, 2, 1},
    {"(tid % 32) * 32 + tid / 32", 32, {32, AccessKind::Store, 32}, 4096, 64, 32, 32, 1},
    {"(tid % 32) * 33 + tid / 32", 32, {32, AccessKind::Store, 32}, 4096, 64, 1, 1, 1},
    {"tid", 16, {32, AccessKind::Load, 32}, 4096, 64, 1, 2, 2},
    {"tid * 2", 16, {32, AccessKind::Load, 32}, 4096, 64, 2, 4, 2},
    {"tid", 16, {128, AccessKind::Load, 0}, 4096, 64, 1, 4, 4},
    {"tid + 40", 32, {64, AccessKind::Load, 32}, 100, 64, 2, 3, 2},
    {"tid", 32, {128, AccessKind::Load, 32}, 4096, 8, 1, 1, 1},
    {"tid", 32, {32, AccessKind::Load, 0}, 4096, 0, 0, 0, 0},
};

TEST(RequestModel, DegreesPassesAndTheFewestWorkedByHand) {
    for (const RequestCase& c : requestCases) {
        const std::string what = std::string(c.index) + " on " + std::to_string(c.banks) +
                                 " banks, " + std::to_string(c.shape.elementBits) + "-bit " +
                                 accessKindName(c.shape.kind) + ", wave " +
                                 std::to_string(c.shape.wave);
        ASSERT_EQ(shapeFault(c.shape), "") << what;
        const RequestAnalysis request(elementsOf(c), c.banks, c.shape);
        EXPECT_EQ(request.degree(), c.degree) << what;
        EXPECT_EQ(request.passes(), c.passes) << what;
        EXPECT_EQ(request.fewestPasses(), c.fewest) << what;
        EXPECT_EQ(request.lanesPerPhase(), c.banks / c.shape.wordsPerElement()) << what;
    }
}

// A lane's element covers k consecutive words, each in its own bank; a lane that takes no part
// covers none.
TEST(RequestModel, ALaneJoinsEveryBankItsElementCovers) {
    const RequestAnalysis wide({LaneWord(7), std::nullopt}, 32, {128, AccessKind::Load, 32});
    EXPECT_EQ(wide.banksOfLane(0), (std::vector<int>{28, 29, 30, 31}));
    EXPECT_TRUE(wide.banksOfLane(1).empty());
    EXPECT_TRUE(wide.banksOfLane(40).empty());
    const RequestAnalysis wrapping({LaneWord(9)}, 16, {64, AccessKind::Store, 0});
    EXPECT_EQ(wrapping.banksOfLane(0), (std::vector<int>{2, 3}));
}

TEST(RequestModel, SaysHowTheRequestIsServed) {
    const RequestCase strided = requestCases[1];
    EXPECT_EQ(
        describeRequest(RequestAnalysis(elementsOf(strided), 32, strided.shape), strided.shape),
        "128-bit loads are served 8 lanes a pass: 4 passes at the least, here 8 (2-way "
        "conflict)");
    // Atomics on one word wait for each other, which is no bank conflict: said apart from one.
    const RequestCase atomic = requestCases[7];
    EXPECT_EQ(describeRequest(RequestAnalysis(elementsOf(atomic), 32, atomic.shape), atomic.shape),
              "32-bit atomic adds are served 32 lanes a pass: 1 pass at the least, here 32 "
              "(32 serialised updates of one word: no bank conflict)");
    const RequestCase halves = requestCases[9];
    EXPECT_EQ(conflictWords(RequestAnalysis(elementsOf(halves), 32, halves.shape)),
              "2 serialised updates of one word: no bank conflict");
    // Two words in one bank, each updated twice: both at once.
    const RequestAnalysis both({LaneWord(0), LaneWord(0), LaneWord(32), LaneWord(32)}, 32,
                               {32, AccessKind::Atomic, 32});
    EXPECT_EQ(conflictWords(both),
              "4 serialised updates in one bank, 2-way bank conflict among their words");
    EXPECT_EQ(conflictWords(
                  RequestAnalysis({LaneWord(0), LaneWord(32)}, 32, {32, AccessKind::Atomic, 32})),
              "2-way conflict");
    const RequestCase stores = requestCases[11];
    EXPECT_EQ(describeRequest(RequestAnalysis(elementsOf(stores), 32, stores.shape), stores.shape),
              "32-bit stores are served 32 lanes a pass: 1 pass at the least, here 1 (no "
              "conflict)");
    EXPECT_EQ(describeRequest(RequestAnalysis(std::vector<LaneWord>{}, 32, {}), {}),
              "no lane takes part");
}

// Shapes outside the lists, and atomics on wide elements, are refused with the reason; the
// names of the access kinds read back.
TEST(RequestModel, RefusesShapesItCannotModel) {
    const struct {
        AccessShape shape;
        const char* fault;
    } cases[] = {
        {{48, AccessKind::Load, 0}, "an element is 32, 64 or 128 bits, not 48"},
        {{32, AccessKind::Load, 8}, "a wave is 16, 32 or 64 lanes, or as many as banks, not 8"},
        {{64, AccessKind::Atomic, 0}, "atomics take 32-bit elements, not 64-bit"},
        {{128, AccessKind::Atomic, 32}, "atomics take 32-bit elements, not 128-bit"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shapeFault(c.shape), c.fault);
    }
    for (const AccessKind kind : {AccessKind::Load, AccessKind::Store, AccessKind::Atomic}) {
        EXPECT_EQ(accessKindNamed(accessKindName(kind)), kind);
    }
    EXPECT_EQ(accessKindNamed("Load"), std::nullopt);
}

} // namespace
} // namespace tessel
