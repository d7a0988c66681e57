#include "experiments/BankConflictModel.h"
#include "experiments/Choices.h"
#include "experiments/IndexExpression.h"
#include "experiments/KernelAccess.h"

#include <gtest/gtest.h>

#include <climits>

namespace tessel {
namespace {

// The model on hand-made words: distinct words per bank make the degree, equal words are one
// access, and lanes without a word take no part.
TEST(LoadAnalysis, CountsDistinctWordsPerBank) {
    // Lanes 0 and 1 share word 5; lane 2 reads word 21, the same bank on 16 banks; lane 3 reads
    // nothing.
    const LoadAnalysis load({5u, 5u, 21u, std::nullopt}, 16);
    EXPECT_EQ(load.degree(), 2);
    EXPECT_EQ(load.passes(), 2);
    EXPECT_EQ(load.activeLanes(), 3);
    EXPECT_EQ(load.idleBanks(), 15);
    EXPECT_EQ(load.bankOfLane(2), 5);
    EXPECT_EQ(load.bankOfLane(3), -1);
    EXPECT_EQ(load.bankOfLane(99), -1);
    const BankUse& bank = load.banks()[5];
    EXPECT_EQ(bank.words, (std::vector<std::uint32_t>{5u, 21u}));
    EXPECT_EQ(bank.lanes, (std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(load.isBroadcast());

    // On 32 banks words 5 and 21 lie in different banks.
    EXPECT_EQ(LoadAnalysis({5u, 5u, 21u, std::nullopt}, 32).degree(), 1);
}

TEST(LoadAnalysis, NoLaneMeansNoPass) {
    const LoadAnalysis load({std::nullopt, std::nullopt}, 16);
    EXPECT_EQ(load.degree(), 0);
    EXPECT_EQ(load.idleBanks(), 16);
    EXPECT_FALSE(load.isBroadcast());
}

struct GeneralizedCase {
    const char* name;
    std::int32_t baseIndex;
    std::int32_t stride;
    std::uint32_t sharedSize;
    int banks;
    int degree;
    bool broadcast;
    int bankOfLaneOne;
};

void PrintTo(const GeneralizedCase& c, std::ostream* os) {
    *os << c.name;
}

class GeneralizedAccess : public ::testing::TestWithParam<GeneralizedCase> {};

// The generalized kernel's first words, shared[(base + stride * t) mod 2^32 mod S], and their
// cost; every one of its 4,096 loads is modelled.
TEST_P(GeneralizedAccess, DegreeAndBank) {
    const GeneralizedCase& c = GetParam();
    const KernelParameters p{c.baseIndex, c.stride, c.sharedSize, 64};
    const KernelAccess access(Kernel::NBodyGeneralized, p, c.banks);
    ASSERT_EQ(access.loadCount(), 4096u);
    const LoadAnalysis load = access.load(0);
    EXPECT_EQ(load.laneWords().size(), static_cast<std::size_t>(c.banks));
    EXPECT_EQ(load.activeLanes(), c.banks);
    EXPECT_EQ(load.degree(), c.degree);
    EXPECT_EQ(access.degrees().front(), c.degree);
    EXPECT_EQ(load.isBroadcast(), c.broadcast);
    EXPECT_EQ(load.bankOfLane(1), c.bankOfLaneOne);
    for (const LaneWord& word : load.laneWords()) {
        EXPECT_LT(*word, c.sharedSize);
    }
    // The buffer twin reads the same words.
    const KernelAccess buffer(Kernel::BufferGeneralized, p, c.banks);
    EXPECT_EQ(buffer.load(0).laneWords(), load.laneWords());
    EXPECT_EQ(buffer.loadWords(), access.loadWords());
    EXPECT_TRUE(buffer.readsBuffer());
}

INSTANTIATE_TEST_SUITE_P(
    Strides, GeneralizedAccess,
    ::testing::Values(
        GeneralizedCase{"StrideZero16", 0, 0, 4096, 16, 1, true, 0},
        GeneralizedCase{"StrideZero32", 7, 0, 4096, 32, 1, true, 7},
        GeneralizedCase{"StrideOne16", 0, 1, 4096, 16, 1, false, 1},
        GeneralizedCase{"StrideOne32", 0, 1, 4096, 32, 1, false, 1},
        GeneralizedCase{"StrideTwo16", 0, 2, 4096, 16, 2, false, 2},
        GeneralizedCase{"StrideTwo32", 0, 2, 4096, 32, 2, false, 2},
        GeneralizedCase{"OddStride16", 0, 7, 4096, 16, 1, false, 7},
        GeneralizedCase{"OddStride32", 0, 7, 4096, 32, 1, false, 7},
        GeneralizedCase{"StrideSixteen16", 0, 16, 4096, 16, 16, false, 0},
        GeneralizedCase{"StrideSixteen32", 0, 16, 4096, 32, 16, false, 16},
        GeneralizedCase{"StrideThirtyTwo16", 0, 32, 4096, 16, 16, false, 0},
        GeneralizedCase{"StrideThirtyTwo32", 0, 32, 4096, 32, 32, false, 0},
        GeneralizedCase{"StrideThirtyThree16", 0, 33, 4096, 16, 1, false, 1},
        GeneralizedCase{"StrideThirtyThree32", 0, 33, 4096, 32, 1, false, 1},
        // -t wraps to 2^32 - t, which is 4096 - t modulo 4096: every lane on its own bank.
        GeneralizedCase{"NegativeStride16", 0, -1, 4096, 16, 1, false, 15},
        GeneralizedCase{"NegativeStride32", 0, -1, 4096, 32, 1, false, 31},
        GeneralizedCase{"NegativeStrideTwo16", 0, -2, 4096, 16, 2, false, 14},
        GeneralizedCase{"NegativeStrideTwo32", 0, -2, 4096, 32, 2, false, 30},
        // 2^31 - 1 + t wraps past 2^32 only for large t; modulo 4096 the words run on.
        GeneralizedCase{"MaximumBase16", INT_MAX, 1, 4096, 16, 1, false, 0},
        GeneralizedCase{"MinimumBase32", INT_MIN, 1, 4096, 32, 1, false, 1},
        GeneralizedCase{"BaseWrapsBelowZero16", -3, 1, 4096, 16, 1, false, 14},
        GeneralizedCase{"MinimumStride16", 0, INT_MIN, 4096, 16, 1, true, 0},
        // Every index modulo 16 is 5: one word for all, a broadcast, not a 16-way conflict.
        GeneralizedCase{"SharedSixteenStrideSixteen16", 5, 16, 16, 16, 1, true, 5},
        GeneralizedCase{"SharedSixteenStrideSixteen32", 5, 16, 16, 32, 1, true, 5},
        // (2^32 - t) mod 1234 = 680 - t for t >= 1: lane 1 reads word 679, bank 7; lane 8's
        // word 672 meets lane 0's word 0 in bank 0.
        GeneralizedCase{"Shared1234StrideMinusOne16", 0, -1, 1234, 16, 2, false, 7},
        GeneralizedCase{"Shared1234StrideMinusOne32", 0, -1, 1234, 32, 2, false, 7}),
    [](const auto& info) { return std::string(info.param.name); });

// Lanes beyond the local size do not exist: they read nothing and the banks they would have hit
// stay idle.
TEST(KernelAccess, LanesBeyondTheLocalSizeDoNotExist) {
    const KernelAccess access(Kernel::NBodyGeneralized, {0, 1, 4096, 5}, 32);
    const LoadAnalysis load = access.load(0);
    EXPECT_EQ(load.activeLanes(), 5);
    EXPECT_EQ(load.bankOfLane(4), 4);
    EXPECT_EQ(load.bankOfLane(5), -1);
    EXPECT_EQ(load.idleBanks(), 27);
    EXPECT_EQ(access.caption(), "no conflict: 1 pass; 27 of 32 banks idle");
}

// Broadcast kernels read word 0 on every lane: one access, one pass.
TEST(KernelAccess, BroadcastKernelsReadOneWord) {
    for (const Kernel kernel : {Kernel::NBodyBroadcast, Kernel::BufferBroadcast}) {
        const KernelAccess access(kernel, {9, 2, 4096, 64}, 16);
        EXPECT_EQ(access.degree(), 1);
        EXPECT_TRUE(access.load(0).isBroadcast());
        EXPECT_EQ(access.load(0).banks()[0].words.size(), 1u);
        EXPECT_TRUE(access.load(0).banks()[1].words.empty());
    }
    EXPECT_EQ(KernelAccess(Kernel::NBodyBroadcast, {}, 16).caption(),
              "no conflict: one word broadcast to all threads");
    EXPECT_EQ(KernelAccess(Kernel::NBodyBroadcast, {0, 1, 4096, 3}, 16).caption(),
              "no conflict: one word broadcast to 3 threads");
}

struct ReductionCase {
    const char* name;
    Kernel kernel;
    std::uint32_t sharedSize;
    std::uint32_t localSize;
    int banks;
    // Words of lanes 0..3 in each load; -1 for none.
    std::array<std::array<long, 4>, 2> words;
    std::array<int, 2> degrees;
};

void PrintTo(const ReductionCase& c, std::ostream* os) {
    *os << c.name;
}

class ReductionAccess : public ::testing::TestWithParam<ReductionCase> {};

// The reductions' first two loads: thread t combines t with t + m (m = S - S/2), or 2t with
// 2t + 1. A lane at or past m, or whose partner lies past S, does not load.
TEST_P(ReductionAccess, WordsAndDegrees) {
    const ReductionCase& c = GetParam();
    const KernelAccess access(c.kernel, {123, 45, c.sharedSize, c.localSize}, c.banks);
    for (std::size_t load = 0; load < 2; ++load) {
        const LoadAnalysis analysis = access.load(load);
        const auto& words = analysis.laneWords();
        for (std::size_t lane = 0; lane < 4; ++lane) {
            const long expected = c.words[load][lane];
            if (expected < 0) {
                EXPECT_FALSE(words[lane]) << "load " << load << " lane " << lane;
            } else {
                ASSERT_TRUE(words[lane]) << "load " << load << " lane " << lane;
                EXPECT_EQ(*words[lane], static_cast<std::uint32_t>(expected));
            }
        }
        EXPECT_EQ(analysis.degree(), c.degrees[load]) << "load " << load;
    }
}

INSTANTIATE_TEST_SUITE_P(Reductions, ReductionAccess,
                         ::testing::Values(ReductionCase{"Linear",
                                                         Kernel::ReduceLinear,
                                                         4096,
                                                         64,
                                                         16,
                                                         {{{0, 1, 2, 3}, {2048, 2049, 2050, 2051}}},
                                                         {1, 1}},
                                           ReductionCase{"LinearOddSize",
                                                         Kernel::ReduceLinear,
                                                         5,
                                                         64,
                                                         16,
                                                         {{{0, 1, 2, -1}, {3, 4, -1, -1}}},
                                                         {1, 1}},
                                           ReductionCase{"Consecutive16",
                                                         Kernel::ReduceConsecutive,
                                                         4096,
                                                         64,
                                                         16,
                                                         {{{0, 2, 4, 6}, {1, 3, 5, 7}}},
                                                         {2, 2}},
                                           ReductionCase{"Consecutive32",
                                                         Kernel::ReduceConsecutive,
                                                         4096,
                                                         64,
                                                         32,
                                                         {{{0, 2, 4, 6}, {1, 3, 5, 7}}},
                                                         {2, 2}},
                                           ReductionCase{"ConsecutiveOddSize",
                                                         Kernel::ReduceConsecutive,
                                                         5,
                                                         64,
                                                         16,
                                                         {{{0, 2, 4, -1}, {1, 3, -1, -1}}},
                                                         {1, 1}},
                                           ReductionCase{"ConsecutiveSmallGroup",
                                                         Kernel::ReduceConsecutive,
                                                         4096,
                                                         2,
                                                         16,
                                                         {{{0, 2, -1, -1}, {1, 3, -1, -1}}},
                                                         {1, 1}},
                                           // A single word is never halved: only the
                                           // result is read, by every thread at once.
                                           ReductionCase{"SizeOne",
                                                         Kernel::ReduceLinear,
                                                         1,
                                                         64,
                                                         16,
                                                         {{{0, 0, 0, 0}, {-1, -1, -1, -1}}},
                                                         {1, 0}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two consecutive elements: the first load is a two-way conflict on half the banks; the tree's
// later steps differ, and the caption gives the whole kernel's figure beside the load shown.
TEST(KernelAccess, ConsecutiveFirstLoadUsesHalfTheBanksTwice) {
    const KernelAccess access(Kernel::ReduceConsecutive, {}, 16);
    const LoadAnalysis first = access.load(0);
    for (int bank = 0; bank < 16; ++bank) {
        EXPECT_EQ(first.banks()[static_cast<std::size_t>(bank)].words.size(),
                  bank % 2 == 0 ? 2u : 0u)
            << "bank " << bank;
    }
    EXPECT_TRUE(access.loadsDiffer());
    EXPECT_EQ(access.degree(), 2);
    const std::string caption = access.caption();
    EXPECT_EQ(caption.rfind("first load: 2-way bank conflict: 2 passes instead of 1; 8 of 16 "
                            "banks idle; over the kernel's ",
                            0),
              0u)
        << caption;
    EXPECT_NE(caption.find(" loads: "), std::string::npos) << caption;
    EXPECT_NE(caption.find("worst 2-way"), std::string::npos) << caption;
}

TEST(KernelAccess, CaptionsNameTheLoadShownWhenLoadsDiffer) {
    // S = 17: m = 9, so lanes 0..8 read 0, 2, .., 16 (16 meets 0 in bank 0), and lanes 0..7
    // read 1, 3, .., 15, since 2t + 1 must stay below 17.
    // Lanes 16-63 only read the result (1-way): the caption names the wave it shows.
    const KernelAccess access(Kernel::ReduceConsecutive, {0, 1, 17, 64}, 16);
    const std::string wave = "wave 1 of 4 shown: lanes 0-15, the worst; ";
    EXPECT_EQ(access.caption(0).rfind(wave + "first load: 2-way bank conflict: 2 passes instead "
                                             "of 1; 8 of 16 banks idle; over the kernel's ",
                                      0),
              0u)
        << access.caption(0);
    EXPECT_EQ(access.caption(1).rfind(wave + "load 2 of " + groupedNumber(access.loadCount()) +
                                          ": no conflict: 1 pass; 8 of 16 banks idle; over ",
                                      0),
              0u)
        << access.caption(1);
    const KernelAccess buffer(Kernel::BufferGeneralized, {0, 2, 4096, 64}, 16);
    EXPECT_EQ(buffer.caption(),
              "2-way bank conflict: 2 passes instead of 1; 8 of 16 banks idle (this kernel reads a "
              "storage buffer, which has no banks: shown as the same words would cost in shared "
              "memory)");
    EXPECT_EQ(groupedNumber(4096), "4,096");
    EXPECT_EQ(groupedNumber(123), "123");
    EXPECT_EQ(groupedNumber(1234567), "1,234,567");
}

// "next conflict" and "previous conflict" step to the nearest load above 1-way, wrapping
// around, and find none where there is none. With shared size 100 on 32 banks the N-body
// kernel's first conflicting load is the fourth (it starts at word 96 and wraps past 99).
TEST(KernelAccess, FindsTheNextConflictingLoad) {
    const std::vector<int> degrees{1, 1, 2, 1, 3};
    const struct {
        std::size_t from;
        bool forward;
        std::optional<std::size_t> found;
    } cases[] = {
        {0, true, 2}, {2, true, 4}, {4, true, 2}, {2, false, 4}, {0, false, 4}, {3, false, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nextConflictingLoad(degrees, c.from, c.forward), c.found)
            << c.from << (c.forward ? " forward" : " back");
    }
    EXPECT_EQ(nextConflictingLoad({1, 2, 1}, 1, true), std::optional<std::size_t>(1));
    EXPECT_EQ(nextConflictingLoad({1, 1, 0}, 0, true), std::nullopt);
    EXPECT_EQ(nextConflictingLoad({}, 0, false), std::nullopt);

    const KernelAccess wrapping(Kernel::NBodyGeneralized, {0, 1, 100, 64}, 32, 0, 0);
    EXPECT_EQ(nextConflictingLoad(wrapping.degrees(), 0, true), std::optional<std::size_t>(3));
    const KernelAccess plain(Kernel::NBodyGeneralized, {0, 1, 4096, 64}, 32);
    EXPECT_EQ(nextConflictingLoad(plain.degrees(), 0, true), std::nullopt);
}

// The work group's figures equal every wave's loads analysed one by one, wherever the model
// takes a wave as standing for the others (the N-body kernels on a shared size the banks
// divide) and wherever it does not.
TEST(KernelAccess, EveryWavesFiguresAreThoseOfItsOwnLoads) {
    const struct {
        Kernel kernel;
        KernelParameters p;
        int banks;
    } cases[] = {
        {Kernel::NBodyGeneralized, {0, 1, 4096, 256}, 16},
        {Kernel::NBodyGeneralized, {5, 33, 4096, 128}, 32},
        {Kernel::NBodyGeneralized, {0, 1, 100, 64}, 32},
        {Kernel::NBodyGeneralized, {0, 3, 100, 64}, 32},
        {Kernel::NBodyGeneralized, {0, 2, 4096, 40}, 16},
        {Kernel::NBodyBroadcast, {0, 1, 2048, 64}, 32},
        {Kernel::ReduceLinear, {0, 1, 1000, 96}, 32},
    };
    for (const auto& c : cases) {
        const KernelAccess access(c.kernel, c.p, c.banks);
        int worst = 0;
        double passes = 0.0;
        std::size_t requests = 0;
        for (std::size_t w = 0; w < access.waveCount(); ++w) {
            const auto loads = KernelAccess::laneWords(c.kernel, c.p, c.banks,
                                                       static_cast<std::uint32_t>(w) * c.banks);
            for (const auto& load : loads) {
                const RequestAnalysis analysis(load, c.banks, access.shape());
                worst = std::max(worst, analysis.degree());
                passes += analysis.passes();
                ++requests;
            }
        }
        EXPECT_EQ(access.waveCount(), (c.p.localSize + c.banks - 1) / c.banks);
        EXPECT_EQ(access.degree(), worst) << c.p.sharedSize << " " << c.p.stride;
        EXPECT_NEAR(access.meanPasses(), passes / static_cast<double>(requests), 1e-12)
            << c.p.sharedSize << " " << c.p.stride;
    }
}

// Every load, not only the first: thread t reads (base + stride t + 32 i) mod S in load i. With
// S = 100 and 32 banks, load i starts at a = 32 i mod 100, which cycles through 25 values; the 32
// words run on from a and wrap past 99 for the 7 values above 68, where the wrapped words meet
// their neighbours' banks: 2-way. 4,096 loads are 163 cycles and 21 loads, 163 x 7 + 6 of them
// 2-way. The second wave (lanes 32-63) starts 32 words on, one load later in the cycle: its
// 4,096th load (a = 72) is 2-way too, one more. The work group's figure is over both waves.
TEST(KernelAccess, FollowsEveryLoad) {
    const KernelAccess wrapping(Kernel::NBodyGeneralized, {0, 1, 100, 64}, 32, 0, 0);
    EXPECT_EQ(wrapping.waveCount(), 2u);
    EXPECT_EQ(wrapping.degrees().front(), 1);
    EXPECT_EQ(wrapping.degree(), 2);
    EXPECT_TRUE(wrapping.loadsDiffer());
    EXPECT_NEAR(wrapping.meanPasses(), 1.0 + (2.0 * (163.0 * 7.0 + 6.0) + 1.0) / 8192.0, 1e-12);
    EXPECT_EQ(wrapping.degrees()[3], 2);
    EXPECT_EQ(wrapping.degrees()[4], 1);
    const LoadAnalysis third = wrapping.load(3);
    EXPECT_EQ(third.laneWords()[0], 96u);
    EXPECT_EQ(third.laneWords()[4], 0u);
    EXPECT_NE(wrapping.caption().find("(the shared size 100 is not a multiple of the 32 banks"),
              std::string::npos)
        << wrapping.caption();

    // A multiple of the bank count keeps every thread on its bank: all loads alike.
    const KernelAccess steady(Kernel::NBodyGeneralized, {0, 1, 4096, 64}, 32);
    EXPECT_FALSE(steady.loadsDiffer());
    EXPECT_EQ(steady.meanPasses(), 1.0);
    EXPECT_EQ(steady.caption(), "no conflict: 1 pass");

    // The broadcast kernel reads 32 i mod S on every lane: a broadcast in every load.
    const KernelAccess broadcast(Kernel::NBodyBroadcast, {0, 1, 100, 64}, 32);
    EXPECT_EQ(broadcast.loadWords()[5][7], (32u * 5u) % 100u);
    EXPECT_EQ(broadcast.meanPasses(), 1.0);

    // Lane by lane, in the order each reads: what the recording is held against.
    const auto byLane =
        KernelAccess::wordsByLane(KernelAccess::laneWords(Kernel::ReduceLinear, {0, 1, 8, 64}, 4));
    // S = 8: steps n = 8, 4, 2 with m = 4, 2, 1: lane 0 reads 0, 4, then 0, 2, then 0, 1; then
    // every lane reads the result in word 0.
    ASSERT_EQ(byLane.size(), 4u);
    EXPECT_EQ(byLane[0], (std::vector<std::uint32_t>{0, 4, 0, 2, 0, 1, 0}));
    EXPECT_EQ(byLane[1], (std::vector<std::uint32_t>{1, 5, 1, 3, 0}));
    EXPECT_EQ(byLane[3], (std::vector<std::uint32_t>{3, 7, 0}));
}

} // namespace
} // namespace tessel

namespace tessel {
namespace {

KernelParameters customParameters(const std::string& text, std::uint32_t width) {
    KernelParameters p;
    const IndexExpression::Parse parsed = IndexExpression::parse(text);
    EXPECT_TRUE(parsed.expression) << text << ": " << parsed.error;
    p.expression = parsed.expression ? parsed.expression->canonical() : "tid";
    p.width = width;
    return p;
}

const char* presetText(const std::string& name) {
    for (const IndexPreset& preset : indexPresets) {
        if (name == preset.name) {
            return preset.text;
        }
    }
    ADD_FAILURE() << "no preset " << name;
    return "tid";
}

// The presets' textbook degrees: a tile's column is 32-way on 32 banks and 16-way on 16, and
// padding the rows to 33 words or swizzling the column with XOR takes the conflict away.
TEST(CustomAccess, PresetsHaveTheirTextbookDegrees) {
    struct Case {
        const char* preset;
        int banks;
        int degree;
        bool broadcast;
    };
    const Case cases[] = {
        {"row read", 32, 1, false},
        {"column read of a 32 \xc3\x97 32 tile", 32, 32, false},
        {"column read, padded to 33", 32, 1, false},
        {"column read, XOR swizzle", 32, 1, false},
        {"stride 2", 32, 2, false},
        {"broadcast", 32, 1, true},
        {"column read of a 32 \xc3\x97 32 tile", 16, 16, false},
        {"column read, padded to 33", 16, 1, false},
        {"column read, XOR swizzle", 16, 1, false},
    };
    for (const Case& c : cases) {
        for (const Kernel kernel : {Kernel::CustomShared, Kernel::CustomBuffer}) {
            const KernelAccess access(kernel, customParameters(presetText(c.preset), 32), c.banks);
            SCOPED_TRACE(std::string(c.preset) + ", " + std::to_string(c.banks) + " banks, " +
                         kernelInfo(kernel).name);
            EXPECT_EQ(access.degree(), c.degree);
            EXPECT_EQ(access.load(0).isBroadcast(), c.broadcast);
            // Every load reads the words of the first.
            EXPECT_EQ(access.loadCount(), 4096u);
            EXPECT_FALSE(access.loadsDiffer());
            EXPECT_DOUBLE_EQ(access.meanPasses(), c.degree);
        }
    }
}

// Thread t reads the expression's value for t modulo the shared size, in 32-bit unsigned
// arithmetic, with x and y from the width; threads past the local size read nothing.
TEST(CustomAccess, WordsFollowTheExpression) {
    KernelParameters p = customParameters("x * 1000 + y - 1", 8);
    p.sharedSize = 100;
    p.localSize = 20;
    const auto loads = KernelAccess::laneWords(Kernel::CustomShared, p, 32);
    ASSERT_EQ(loads.size(), 4096u);
    for (std::uint32_t t = 0; t < 32; ++t) {
        if (t >= 20) {
            EXPECT_FALSE(loads.back()[t]) << t;
            continue;
        }
        // Thread 0 wraps below zero: 2^32 - 1 modulo 100 is 95.
        const std::uint32_t word = ((t % 8) * 1000u + t / 8 - 1u) % 100u;
        EXPECT_EQ(loads.front()[t], word) << t;
        EXPECT_EQ(loads.back()[t], word) << t;
    }
    EXPECT_EQ(loads.front()[0], 95u);
}

} // namespace
} // namespace tessel

namespace tessel {
namespace {

// The longest typed index reaches the model through its longer canonical text.
TEST(CustomAccess, TheLongestIndexIsModelled) {
    Choices c;
    c.expression = "tid";
    while (c.expression.size() + 3 <= IndexExpression::maxLength) {
        c.expression += "*1u";
    }
    ASSERT_EQ(c.expressionFault(), "");
    const KernelParameters p = c.parameters();
    ASSERT_GT(p.expression.size(), IndexExpression::maxLength);
    const auto loads = KernelAccess::laneWords(Kernel::CustomShared, p, 32);
    ASSERT_EQ(loads.size(), 4096u);
    EXPECT_EQ(loads[0][31], 31u);
}

// The model alone at its speed gives what an instance gives, with every wave, repeated load and
// shape: the N-body kernels that walk and wrap, the reductions' trees, the broadcasts, custom
// indices on 64- and 128-bit elements, stores, atomics and a 16-lane wave on 32 banks.
TEST(KernelAccess, CostAloneIsTheInstancesFigures) {
    const auto custom = [](const char* text, int bits, AccessKind access, std::uint32_t local) {
        KernelParameters p = customParameters(text, 32);
        p.elementBits = bits;
        p.access = access;
        p.localSize = local;
        p.stride = 3;
        return p;
    };
    const struct {
        Kernel kernel;
        KernelParameters p;
        int banks;
        int wave;
    } cases[] = {
        {Kernel::NBodyGeneralized, {0, 1, 100, 64}, 32, 0},
        {Kernel::NBodyGeneralized, {5, 33, 4096, 128}, 16, 0},
        {Kernel::NBodyBroadcast, {0, 1, 2048, 64}, 32, 0},
        {Kernel::BufferGeneralized, {0, 2, 4096, 64}, 32, 0},
        {Kernel::ReduceLinear, {0, 1, 1000, 96}, 32, 0},
        {Kernel::ReduceConsecutive, {0, 1, 17, 64}, 16, 0},
        {Kernel::CustomShared, custom("x * 32 + y", 32, AccessKind::Load, 64), 32, 0},
        {Kernel::CustomShared, custom("tid * stride", 64, AccessKind::Store, 96), 32, 0},
        {Kernel::CustomShared, custom("tid * 2", 128, AccessKind::Load, 64), 32, 16},
        {Kernel::CustomShared, custom("tid % 16", 32, AccessKind::Atomic, 64), 32, 64},
        {Kernel::CustomBuffer, custom("tid * 33", 32, AccessKind::Load, 40), 16, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(kernelInfo(c.kernel).name) + " " + c.p.expression);
        const KernelAccess access(c.kernel, c.p, c.banks, c.wave);
        const CostFigures cost = KernelAccess::cost(c.kernel, c.p, c.banks, c.wave);
        EXPECT_EQ(cost.worstDegree, access.degree());
        EXPECT_DOUBLE_EQ(cost.meanPasses(), access.meanPasses());
        EXPECT_DOUBLE_EQ(cost.meanFewestPasses(), access.meanFewestPasses());
        EXPECT_GT(cost.requests, 0u);
    }
}

} // namespace
} // namespace tessel
