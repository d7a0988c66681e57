#include "experiments/Choices.h"
#include "experiments/KernelTable.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

namespace tessel {
namespace {

struct ValidationCase {
    std::string typed;
    const char* asShared;
    const char* asLocal;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ValidationCase& c, std::ostream* os) {
    *os << testing::PrintToString(c.typed);
}

class SizeValidation : public ::testing::TestWithParam<ValidationCase> {};

// What a size field delivers (four characters, NULs included) becomes a text that is safe to
// compile and to divide by, and the number it stands for.
TEST_P(SizeValidation, CleansTheText) {
    const ValidationCase& c = GetParam();
    const SizeChoice shared = validatedSize(c.typed, maxSharedSize);
    const SizeChoice local = validatedSize(c.typed, maxLocalSize);
    EXPECT_EQ(shared.text, c.asShared);
    EXPECT_EQ(local.text, c.asLocal);
    EXPECT_EQ(shared.value, static_cast<std::uint32_t>(std::stoul(c.asShared)));
    EXPECT_EQ(local.value, static_cast<std::uint32_t>(std::stoul(c.asLocal)));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SizeValidation,
    ::testing::Values(ValidationCase{std::string("64\0\0", 4), "64", "64"},
                      ValidationCase{std::string(4, '\0'), "16", "16"},
                      ValidationCase{"0", "16", "16"}, ValidationCase{"0000", "16", "16"},
                      ValidationCase{"12a4", "12", "12"}, ValidationCase{"a123", "16", "16"},
                      ValidationCase{" 64", "16", "16"}, ValidationCase{"-5", "16", "16"},
                      ValidationCase{"5000", "4096", "1024"},
                      ValidationCase{"2000", "2000", "1024"},
                      ValidationCase{"0064", "0064", "0064"}, ValidationCase{"8", "8", "8"},
                      ValidationCase{"", "16", "16"}, ValidationCase{"4096", "4096", "1024"},
                      ValidationCase{"1024", "1024", "1024"},
                      ValidationCase{"99999999999999999999", "4096", "1024"}));

// The number compiled in drops leading zeros: GLSL would read 0064 as octal 52, 0099 not at all.
TEST(Choices, CompileSizesAsDecimalNumbers) {
    Choices c;
    c.sharedSize = validatedSize("0099", maxSharedSize);
    c.localSize = validatedSize("0016", maxLocalSize);
    c.baseIndex = -7;
    c.stride = 33;
    const KernelParameters p = c.parameters();
    EXPECT_EQ(p.sharedSize, 99u);
    EXPECT_EQ(p.localSize, 16u);
    EXPECT_EQ(p.baseIndex, -7);
    EXPECT_EQ(p.stride, 33);
}

struct GroupCase {
    const char* shared;
    const char* local;
    std::uint32_t groups;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const GroupCase& c, std::ostream* os) {
    *os << std::string(c.shared) + " / " + c.local;
}

class WorkGroups : public ::testing::TestWithParam<GroupCase> {};

TEST_P(WorkGroups, DropTheRemainder) {
    Choices c;
    c.sharedSize = validatedSize(GetParam().shared, maxSharedSize);
    c.localSize = validatedSize(GetParam().local, maxLocalSize);
    EXPECT_EQ(c.workGroups(), GetParam().groups);
}

INSTANTIATE_TEST_SUITE_P(Table, WorkGroups,
                         ::testing::Values(GroupCase{"4096", "64", 64},
                                           GroupCase{"4096", "100", 40}, GroupCase{"16", "1024", 0},
                                           GroupCase{"0064", "0016", 4},
                                           GroupCase{"4096", "1", 4096}));

// The choices start as the program always has: the generalized N-body kernel, base 0, stride
// 1, sizes 4096 and 64, 16 banks; any difference makes them unequal.
TEST(Choices, StartAtTheDefaultsAndCompareEveryField) {
    const Choices defaults;
    EXPECT_EQ(defaults.experiment, Experiment::NBodyProblem);
    EXPECT_EQ(defaults.kernel, Kernel::NBodyGeneralized);
    EXPECT_EQ(defaults.sharedSize, validatedSize("4096", maxSharedSize));
    EXPECT_EQ(defaults.localSize, validatedSize("64", maxLocalSize));
    EXPECT_EQ(defaults.banks, 16);
    const std::vector<void (*)(Choices&)> changes = {
        [](Choices& c) { c.experiment = Experiment::BufferOnly; },
        [](Choices& c) { c.kernel = Kernel::NBodyBroadcast; },
        [](Choices& c) { c.baseIndex = 1; },
        [](Choices& c) { c.stride = 2; },
        [](Choices& c) { c.sharedSize = validatedSize("04096", maxSharedSize); },
        [](Choices& c) { c.localSize = validatedSize("32", maxLocalSize); },
        [](Choices& c) { c.banks = 32; },
        [](Choices& c) { c.expression = "y * 32 + x"; },
        [](Choices& c) { c.width = validatedSize("8", maxLocalSize); },
        [](Choices& c) { c.elementBits = 64; },
        [](Choices& c) { c.access = AccessKind::Atomic; },
        [](Choices& c) { c.wave = 32; },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        Choices changed;
        changes[i](changed);
        EXPECT_NE(changed, defaults) << "change " << i;
    }
}

// Each kernel's slot is its place in the table; names are the files' without extension; every
// reference is a kernel of the same experiment that is its own reference.
TEST(KernelTable, DescribesEachKernelOnce) {
    std::set<std::string> names;
    for (const KernelInfo& info : kernelTable) {
        EXPECT_EQ(kernelOfSlot(slotOf(info.kernel)), info.kernel);
        EXPECT_EQ(kernelNamed(info.name), info.kernel);
        EXPECT_EQ(std::string(info.file), std::string(info.name) + ".glsl");
        EXPECT_TRUE(names.insert(info.name).second) << info.name;
        const KernelInfo& reference = kernelInfo(info.reference);
        EXPECT_EQ(reference.experiment, info.experiment) << info.name;
        EXPECT_EQ(reference.reference, reference.kernel) << info.name;
    }
    for (const std::int64_t slot : {-1LL, 8LL, 1000LL, 4294967298LL}) {
        EXPECT_FALSE(kernelOfSlot(slot)) << slot;
    }
    EXPECT_FALSE(kernelNamed("computeNothing"));
    EXPECT_EQ(kernelInfo(Kernel::ReduceConsecutive).reference, Kernel::ReduceLinear);
    EXPECT_EQ(kernelInfo(Kernel::NBodyBroadcast).reference, Kernel::NBodyGeneralized);
    EXPECT_EQ(kernelInfo(Kernel::BufferBroadcast).reference, Kernel::BufferGeneralized);
}

// A kernel is its own reference where the very program would be built twice: the linear
// reduction always, the generalized kernels at base 0 and stride 1, the custom kernels with the
// reference's index; values that do not reach a kernel's loads do not count.
TEST(KernelTable, OwnReferences) {
    struct Case {
        Kernel kernel;
        std::int32_t baseIndex;
        std::int32_t stride;
        const char* expression;
        std::uint32_t width;
        bool own;
    };
    const Case cases[] = {
        {Kernel::ReduceLinear, 5, 9, "((x * 32u) + y)", 8, true},
        {Kernel::ReduceConsecutive, 0, 1, "tid", 32, false},
        {Kernel::NBodyGeneralized, 0, 1, "tid", 32, true},
        {Kernel::NBodyGeneralized, 0, 1, "((x * 32u) + y)", 8, true},
        {Kernel::NBodyGeneralized, 0, 2, "tid", 32, false},
        {Kernel::NBodyGeneralized, 1, 1, "tid", 32, false},
        {Kernel::NBodyBroadcast, 0, 1, "tid", 32, false},
        {Kernel::BufferGeneralized, 0, 1, "((x * 32u) + y)", 32, true},
        {Kernel::BufferBroadcast, 0, 1, "tid", 32, false},
        {Kernel::CustomShared, 0, 1, "tid", 32, true},
        {Kernel::CustomShared, 0, 1, "((x * 32u) + y)", 32, false},
        // A base or width that the index does not read does not reach the program.
        {Kernel::CustomShared, 7, 1, "tid", 32, true},
        {Kernel::CustomShared, 0, 1, "tid", 8, true},
        // The program has other defines, though it reads the same words.
        {Kernel::CustomShared, 7, 1, "(tid + (base * 0u))", 32, false},
        {Kernel::CustomShared, 0, 1, "(tid + (x * 0u))", 8, false},
        {Kernel::CustomBuffer, 0, 1, "tid", 32, true},
        {Kernel::CustomBuffer, 0, 1, "(tid * 2u)", 32, false},
    };
    // The element and access are the custom kernels' alone, and their references keep them.
    for (const Kernel kernel : {Kernel::CustomShared, Kernel::NBodyGeneralized}) {
        KernelParameters p;
        p.elementBits = 128;
        p.access = AccessKind::Store;
        EXPECT_TRUE(isOwnReference(kernel, p)) << kernelInfo(kernel).name;
        EXPECT_EQ(programParameters(kernel, p).elementBits,
                  kernel == Kernel::CustomShared ? 128 : 32);
    }
    for (const Case& c : cases) {
        KernelParameters p;
        p.baseIndex = c.baseIndex;
        p.stride = c.stride;
        p.expression = c.expression;
        p.width = c.width;
        EXPECT_EQ(isOwnReference(c.kernel, p), c.own)
            << kernelInfo(c.kernel).name << " " << c.expression << " width " << c.width;
    }
}

// The choices hand the kernels the canonical text of the typed expression; an expression is
// refused where it does not parse or some thread of the work group has no value.
TEST(Choices, ExpressionReachesTheKernelsCanonical) {
    Choices c;
    c.expression = "x*32+y";
    EXPECT_EQ(c.parameters().expression, "((x * 32u) + y)");
    EXPECT_EQ(c.parameters().width, 32u);
    EXPECT_EQ(c.expressionFault(), "");

    struct Case {
        const char* expression;
        std::int32_t stride;
        const char* localSize;
        const char* fault;
    };
    const Case cases[] = {
        {"tidx", 1, "64", "column 1: unknown name 'tidx'"},
        {"tid / stride", 0, "64", "thread 0 divides by zero"},
        {"tid / stride", 3, "64", ""},
        // Thread 70 exists only in the larger work group.
        {"1 / (tid - 70)", 1, "64", ""},
        {"1 / (tid - 70)", 1, "128", "thread 70 divides by zero"},
        {"tid << (tid - 2)", 1, "64", "thread 0 shifts by 32 or more"},
    };
    for (const Case& k : cases) {
        Choices choices;
        choices.expression = k.expression;
        choices.stride = k.stride;
        choices.localSize = validatedSize(k.localSize, maxLocalSize);
        EXPECT_EQ(choices.expressionFault(), k.fault) << k.expression;
    }
    // While the custom kernels are chosen, an element they cannot access so is refused.
    Choices wide;
    wide.experiment = Experiment::CustomAccess;
    wide.kernel = Kernel::CustomShared;
    wide.elementBits = 128;
    wide.sharedSize = validatedSize("3", maxSharedSize);
    EXPECT_NE(wide.blockingFault().find("a shared size of 3 words holds no 128-bit element"),
              std::string::npos)
        << wide.blockingFault();
    wide.sharedSize = validatedSize("4", maxSharedSize);
    EXPECT_EQ(wide.blockingFault(), "");
    wide.access = AccessKind::Atomic;
    EXPECT_NE(wide.blockingFault().find("atomics take 32-bit elements"), std::string::npos);
    wide.experiment = Experiment::NBodyProblem;
    wide.kernel = Kernel::NBodyGeneralized;
    EXPECT_EQ(wide.blockingFault(), "");
    Choices broken;
    broken.expression = "tid +";
    EXPECT_THROW(broken.parameters(), std::invalid_argument);
}

// A size that validation changed says why, next to its field; one that stands says nothing.
TEST(SizeCorrectionNote, SaysWhatChanged) {
    struct Case {
        const char* typed;
        const char* committed;
        std::int64_t limit;
        const char* note;
    };
    const Case cases[] = {
        {"64", "64", 1024, ""},
        {"0064", "0064", 4096, ""},
        {"2000", "1024", 1024, "at most 1024"},
        {"9999", "4096", 4096, "at most 4096"},
        {"ab", "16", 1024, "not a number: 16"},
        {"", "16", 1024, "not a number: 16"},
        {"0", "16", 4096, "zero is no size: 16"},
        {"12x4", "12", 1024, "digits only: 12"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sizeCorrectionNote(c.typed, c.committed, c.limit), c.note) << c.typed;
    }
    // The field's buffer arrives with its trailing NULs.
    EXPECT_EQ(sizeCorrectionNote(std::string("64\0\0", 4), "64", 1024), "");
}

} // namespace
} // namespace tessel
