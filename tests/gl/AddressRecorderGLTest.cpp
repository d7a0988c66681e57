#include "GlEnvironment.h"

#include "experiments/AddressRecorder.h"
#include "experiments/IndexExpression.h"
#include "experiments/KernelAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

namespace tessel::test {
namespace {

struct RecordCase {
    const char* name;
    KernelParameters parameters;
};

void PrintTo(const RecordCase& c, std::ostream* os) {
    *os << c.name;
}

class RecordedAddresses : public ::testing::TestWithParam<RecordCase> {
protected:
    void SetUp() override { glWindow(); }
};

// What each kernel really reads in every load, recorded on the GPU by lanes 0..31 of work group
// 0 in the order each lane reads, equals the model's words, lane by lane, and never leaves the
// shared array.
TEST_P(RecordedAddresses, EqualTheModelInEveryLoad) {
    const KernelParameters& p = GetParam().parameters;
    const KernelBuilder builder;
    for (const KernelInfo& info : kernelTable) {
        SCOPED_TRACE(info.name);
        const auto recorded =
            AddressRecorder::record(builder, info.kernel, p, AddressRecorder::maxLanes);
        const auto modelled = KernelAccess::wordsByLane(
            KernelAccess::laneWords(info.kernel, p, AddressRecorder::maxLanes));
        ASSERT_EQ(recorded.size(), static_cast<std::size_t>(AddressRecorder::maxLanes));
        for (std::size_t lane = 0; lane < recorded.size(); ++lane) {
            const std::vector<std::uint32_t> none;
            const auto& expected = lane < modelled.size() ? modelled[lane] : none;
            ASSERT_EQ(recorded[lane].size(), expected.size()) << "lane " << lane;
            const auto differ =
                std::mismatch(recorded[lane].begin(), recorded[lane].end(), expected.begin());
            EXPECT_TRUE(differ.first == recorded[lane].end())
                << "lane " << lane << " first differs at load "
                << (differ.first - recorded[lane].begin()) << ": recorded " << *differ.first
                << ", model " << *differ.second;
            for (const std::uint32_t word : recorded[lane]) {
                ASSERT_LT(word, p.sharedSize);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Parameters, RecordedAddresses,
    ::testing::Values(RecordCase{"Defaults", {0, 1, 4096, 64}},
                      RecordCase{"StrideZero", {5, 0, 4096, 64}},
                      RecordCase{"StrideThirtyThree", {3, 33, 4096, 64}},
                      RecordCase{"MinimumBase", {INT_MIN, 7, 4096, 64}},
                      RecordCase{"MaximumBaseAndStride", {INT_MAX, INT_MAX, 4096, 64}},
                      RecordCase{"MinimumStride", {1, INT_MIN, 4096, 64}},
                      RecordCase{"NegativeStride", {0, -1, 1234, 64}},
                      RecordCase{"NegativeStrideAndBase", {-100, -3, 4096, 128}},
                      RecordCase{"SharedNotAMultipleOfSixteen", {11, 5, 100, 64}},
                      RecordCase{"SharedSixteenStrideSixteen", {5, 16, 16, 16}},
                      RecordCase{"OddSharedSize", {0, 1, 17, 32}},
                      RecordCase{"SharedHundredStrideOne", {0, 1, 100, 64}},
                      RecordCase{"SharedHundredStrideTwo", {0, 2, 100, 64}},
                      RecordCase{"SharedFortyEight", {0, 1, 48, 64}},
                      RecordCase{"SharedSeventeenSmallGroup", {3, 5, 17, 7}},
                      RecordCase{"LocalSmallerThanTheLanes", {2, 3, 4096, 5}},
                      RecordCase{"LocalOne", {0, 1, 4096, 1}},
                      RecordCase{"SingleWord", {0, 1, 1, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

struct ExpressionCase {
    const char* name;
    const char* text;
    std::uint32_t width;
    std::int32_t base;
    std::int32_t stride;
    std::uint32_t sharedSize;
    std::uint32_t localSize;
};

void PrintTo(const ExpressionCase& c, std::ostream* os) {
    *os << c.text << " width " << c.width;
}

class RecordedExpression : public ::testing::TestWithParam<ExpressionCase> {
protected:
    void SetUp() override { glWindow(); }
};

// Both custom kernels, built from the canonical text, read in every load exactly the word the
// host's evaluator gives for each lane: the GLSL arithmetic and the model's agree.
TEST_P(RecordedExpression, EqualsTheHostsEvaluation) {
    const ExpressionCase& c = GetParam();
    const IndexExpression::Parse parsed = IndexExpression::parse(c.text);
    ASSERT_TRUE(parsed.expression) << parsed.error;
    KernelParameters p;
    p.baseIndex = c.base;
    p.stride = c.stride;
    p.sharedSize = c.sharedSize;
    p.localSize = c.localSize;
    p.expression = parsed.expression->canonical();
    p.width = c.width;
    const KernelBuilder builder;
    for (const Kernel kernel : {Kernel::CustomShared, Kernel::CustomBuffer}) {
        SCOPED_TRACE(kernelInfo(kernel).name);
        const auto recorded =
            AddressRecorder::record(builder, kernel, p, AddressRecorder::maxLanes);
        ASSERT_EQ(recorded.size(), static_cast<std::size_t>(AddressRecorder::maxLanes));
        for (std::uint32_t lane = 0; lane < recorded.size(); ++lane) {
            if (lane >= c.localSize) {
                EXPECT_TRUE(recorded[lane].empty()) << "lane " << lane;
                continue;
            }
            const IndexExpression::Value v =
                parsed.expression->evaluate({lane, static_cast<std::uint32_t>(c.base),
                                             static_cast<std::uint32_t>(c.stride), c.width});
            ASSERT_EQ(v.fault, IndexFault::None) << "lane " << lane;
            const std::vector<std::uint32_t> expected(4096, v.value % c.sharedSize);
            ASSERT_EQ(recorded[lane], expected)
                << "lane " << lane << " reads "
                << (recorded[lane].empty() ? 0u : recorded[lane][0]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Expressions, RecordedExpression,
    ::testing::Values(
        ExpressionCase{"RowRead", "y * 32 + x", 32, 0, 1, 4096, 64},
        ExpressionCase{"ColumnRead", "x * 32 + y", 32, 0, 1, 4096, 64},
        ExpressionCase{"Padded", "x * 33 + y", 32, 0, 1, 4096, 64},
        ExpressionCase{"Swizzled", "x * 32 + (y ^ x)", 32, 0, 1, 4096, 64},
        ExpressionCase{"WidthOne", "x * 7 + y * 33", 1, 0, 1, 4096, 64},
        ExpressionCase{"WidthEight", "x * 8 + y", 8, 0, 1, 4096, 64},
        ExpressionCase{"WidthFortyEight", "y * width + x * 48", 48, 0, 1, 4096, 96},
        ExpressionCase{"WrapsAround", "tid * 0x9E3779B9u + 12345", 32, 0, 1, 4096, 64},
        ExpressionCase{"LargestLiteral", "4294967295 - tid * 3", 32, 0, 1, 1000, 64},
        ExpressionCase{"NegativeIntermediate", "(tid - 40) * 3 + -(y - 7)", 8, 0, 1, 4096, 64},
        ExpressionCase{"Complement", "~tid + ~0 * x", 32, 0, 1, 100, 64},
        ExpressionCase{"EveryOperator",
                       "((tid << 3) >> 1) | (x & 5) ^ (y % 3) + tid / 3 - 1 * -stride", 8, 0, 3,
                       4096, 64},
        ExpressionCase{"ShiftsUpToThirtyOne", "(1 << (tid & 31)) + (0x80000000 >> tid % 32)", 32, 0,
                       1, 4096, 64},
        ExpressionCase{"BaseAndStrideAtTheirLimits", "base + stride * tid", 32, INT_MIN, INT_MAX,
                       4096, 64},
        ExpressionCase{"DividedByBase", "0xFFFFFFFF / (base + tid) % (stride + 1)", 16, 7, 9, 4096,
                       64},
        ExpressionCase{"SmallSharedSmallGroup", "tid * 33 % 17", 4, 0, 1, 17, 7}),
    [](const auto& info) { return std::string(info.param.name); });

// The presets' textbook degrees, worked out from the words the kernel itself read in its first
// load rather than from the model.
TEST(RecordedPresets, HaveTheirTextbookDegrees) {
    glWindow();
    struct Case {
        const char* text;
        int banks;
        int degree;
    };
    const Case cases[] = {
        {"y * 32 + x", 32, 1},       {"x * 32 + y", 32, 32}, {"x * 33 + y", 32, 1},
        {"x * 32 + (y ^ x)", 32, 1}, {"2 * tid", 32, 2},     {"base", 32, 1},
        {"x * 32 + y", 16, 16},      {"x * 33 + y", 16, 1},  {"x * 32 + (y ^ x)", 16, 1},
    };
    const KernelBuilder builder;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + ", " + std::to_string(c.banks) + " banks");
        KernelParameters p;
        p.expression = IndexExpression::parse(c.text).expression->canonical();
        const auto recorded =
            AddressRecorder::record(builder, Kernel::CustomShared, p, AddressRecorder::maxLanes);
        std::vector<LaneWord> firstLoad(static_cast<std::size_t>(c.banks));
        for (std::size_t lane = 0; lane < firstLoad.size(); ++lane) {
            ASSERT_FALSE(recorded[lane].empty()) << "lane " << lane;
            firstLoad[lane] = recorded[lane].front();
        }
        EXPECT_EQ(LoadAnalysis(firstLoad, c.banks).degree(), c.degree);
    }
}

struct ShapeCase {
    const char* name;
    const char* index;
    int banks;
    int elementBits;
    AccessKind access;
    int wave;
    std::uint32_t sharedSize;
    std::uint32_t localSize;
    // Worked out by hand for the first request's lanes.
    int degree;
    int passes;
    int fewestPasses;
};

void PrintTo(const ShapeCase& c, std::ostream* os) {
    *os << c.name;
}

class RecordedShapes : public ::testing::TestWithParam<ShapeCase> {
protected:
    void SetUp() override { glWindow(); }
};

// Elements of every width, loaded, stored and added to atomically: both custom kernels record,
// for every access of lanes 0..63, the first word of the element the model says, and the
// request's degree and passes, taken from what they recorded, are the figures worked out by hand.
TEST_P(RecordedShapes, EqualTheModelAndTheHandFigures) {
    const ShapeCase& c = GetParam();
    KernelParameters p;
    p.expression = IndexExpression::parse(c.index).expression->canonical();
    p.sharedSize = c.sharedSize;
    p.localSize = c.localSize;
    p.elementBits = c.elementBits;
    p.access = c.access;
    const KernelBuilder builder;
    for (const Kernel kernel : {Kernel::CustomShared, Kernel::CustomBuffer}) {
        SCOPED_TRACE(kernelInfo(kernel).name);
        const auto recorded =
            AddressRecorder::record(builder, kernel, p, AddressRecorder::maxLanes);
        ASSERT_EQ(recorded, KernelAccess::firstWordsByLane(kernel, p, AddressRecorder::maxLanes));
        for (const auto& lane : recorded) {
            for (const std::uint32_t word : lane) {
                ASSERT_LT(word + static_cast<std::uint32_t>(c.elementBits / 32) - 1, c.sharedSize);
            }
        }
        const KernelAccess model(kernel, p, c.banks, c.wave);
        EXPECT_EQ(model.recordedDegree(recorded), c.degree);
        const RequestAnalysis first = model.request(0);
        EXPECT_EQ(first.degree(), c.degree);
        EXPECT_EQ(first.passes(), c.passes);
        EXPECT_EQ(first.fewestPasses(), c.fewestPasses);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, RecordedShapes,
    ::testing::Values(
        ShapeCase{"Vec4Rows", "tid", 32, 128, AccessKind::Load, 32, 4096, 64, 1, 4, 4},
        ShapeCase{"Vec4StrideTwo", "tid * 2", 32, 128, AccessKind::Load, 32, 4096, 64, 2, 8, 4},
        ShapeCase{"Vec2Rows", "tid", 32, 64, AccessKind::Load, 32, 4096, 64, 1, 2, 2},
        ShapeCase{"Vec2StrideTwo", "tid * 2", 32, 64, AccessKind::Load, 32, 4096, 64, 2, 4, 2},
        ShapeCase{"WaveOfSixtyFour", "tid * 2", 32, 32, AccessKind::Load, 64, 4096, 64, 2, 4, 2},
        ShapeCase{"OneWordStored", "0", 32, 32, AccessKind::Store, 32, 4096, 64, 1, 1, 1},
        ShapeCase{"OneWordAtomic", "0", 32, 32, AccessKind::Atomic, 32, 4096, 64, 32, 32, 1},
        ShapeCase{"SixteenBinsRead", "tid % 16", 32, 32, AccessKind::Load, 32, 4096, 64, 1, 1, 1},
        ShapeCase{"SixteenBinsAtomic", "tid % 16", 32, 32, AccessKind::Atomic, 32, 4096, 64, 2, 2,
                  1},
        ShapeCase{"ColumnWrite", "x * 32 + y", 32, 32, AccessKind::Store, 32, 4096, 64, 32, 32, 1},
        ShapeCase{"PaddedColumnWrite", "x * 33 + y", 32, 32, AccessKind::Store, 32, 4096, 64, 1, 1,
                  1},
        ShapeCase{"SixteenBanksRows", "tid", 16, 32, AccessKind::Load, 32, 4096, 64, 1, 2, 2},
        ShapeCase{"SixteenBanksStrideTwo", "tid * 2", 16, 32, AccessKind::Load, 32, 4096, 64, 2, 4,
                  2},
        ShapeCase{"SixteenBanksVec4", "tid", 16, 128, AccessKind::Load, 0, 4096, 64, 1, 4, 4},
        // 64 words hold 16 vec4: lanes 8 and on wrap onto the elements of lanes 0..7, and each
        // phase of 8 lanes reads 8 distinct elements over 32 words, 2 to a bank.
        ShapeCase{"Vec4WrapsAround", "tid * 2", 32, 128, AccessKind::Store, 32, 64, 64, 2, 8, 4},
        // 20 lanes of a 32-lane wave: phases of 16 lanes of vec2, the second with 4 lanes.
        ShapeCase{"FewerLanesThanTheWave", "tid", 32, 64, AccessKind::Store, 32, 4096, 20, 1, 2, 2},
        // 48 lanes of a 64-lane wave, every one adding to one of 8 words: phase 0 puts 4 lanes
        // on each, phase 1 (lanes 32..47) 2.
        ShapeCase{"AtomicsBelowTheWave", "tid % 8", 32, 32, AccessKind::Atomic, 64, 4096, 48, 4, 6,
                  2}),
    [](const auto& info) { return std::string(info.param.name); });

// The longest typed index, whose canonical text nests some 127 parentheses deep, builds and reads
// what the host says.
TEST(RecordedExpressionGL, TheLongestIndexBuildsAndAgrees) {
    glWindow();
    std::string typed = "tid";
    while (typed.size() + 2 <= IndexExpression::maxLength) {
        typed += "+1";
    }
    KernelParameters p;
    p.expression = IndexExpression::canonicalOf(typed);
    const std::uint32_t added = static_cast<std::uint32_t>(typed.size() - 3) / 2;
    const KernelBuilder builder;
    const auto recorded =
        AddressRecorder::record(builder, Kernel::CustomShared, p, AddressRecorder::maxLanes);
    // Every lane of the work group, and none past it.
    for (std::uint32_t lane = 0; lane < recorded.size(); ++lane) {
        if (lane >= p.localSize) {
            EXPECT_TRUE(recorded[lane].empty()) << "lane " << lane;
            continue;
        }
        ASSERT_FALSE(recorded[lane].empty()) << "lane " << lane;
        EXPECT_EQ(recorded[lane].front(), (lane + added) % p.sharedSize) << "lane " << lane;
    }
}

// Every wave of the work group is recorded and modelled: lanes 32-63 of `y * 2 * x` read at
// stride 2 (2-way on 32 banks) while lanes 0-31 (y = 0) all read word 0, so the work group's
// degree is 2, recorded as modelled, and the worst wave is the second.
TEST(RecordedExpressionGL, EveryWaveIsRecordedAndModelled) {
    glWindow();
    KernelParameters p;
    p.expression = IndexExpression::canonicalOf("y * 2 * x");
    p.localSize = 64;
    const KernelBuilder builder;
    const auto recorded = AddressRecorder::record(builder, Kernel::CustomShared, p, 64);
    const KernelAccess model(Kernel::CustomShared, p, 32);
    EXPECT_EQ(model.waveCount(), 2u);
    EXPECT_EQ(model.waveDegrees(), (std::vector<int>{1, 2}));
    EXPECT_EQ(model.worstWave(), 1u);
    EXPECT_EQ(model.firstLaneShown(), 32u);
    EXPECT_EQ(model.degree(), 2);
    EXPECT_EQ(model.recordedDegree(recorded), 2);
    EXPECT_EQ(recorded, KernelAccess::firstWordsByLane(Kernel::CustomShared, p, 64));
    EXPECT_EQ(model.caption().rfind("wave 2 of 2 shown: lanes 32-63, the worst; ", 0), 0u)
        << model.caption();
}

} // namespace
} // namespace tessel::test
