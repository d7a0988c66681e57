#include "experiments/Choices.h"
#include "experiments/KernelTable.h"

#include <gtest/gtest.h>

#include <set>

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
    for (const std::int64_t slot : {-1LL, 6LL, 1000LL, 4294967298LL}) {
        EXPECT_FALSE(kernelOfSlot(slot)) << slot;
    }
    EXPECT_FALSE(kernelNamed("computeNothing"));
    EXPECT_EQ(kernelInfo(Kernel::ReduceConsecutive).reference, Kernel::ReduceLinear);
    EXPECT_EQ(kernelInfo(Kernel::NBodyBroadcast).reference, Kernel::NBodyGeneralized);
    EXPECT_EQ(kernelInfo(Kernel::BufferBroadcast).reference, Kernel::BufferGeneralized);
}

// A kernel is its own reference where the very program would be built twice: the linear
// reduction always, the generalized kernels at base 0 and stride 1.
TEST(KernelTable, OwnReferences) {
    EXPECT_TRUE(isOwnReference(Kernel::ReduceLinear, 5, 9));
    EXPECT_FALSE(isOwnReference(Kernel::ReduceConsecutive, 0, 1));
    EXPECT_TRUE(isOwnReference(Kernel::NBodyGeneralized, 0, 1));
    EXPECT_FALSE(isOwnReference(Kernel::NBodyGeneralized, 0, 2));
    EXPECT_FALSE(isOwnReference(Kernel::NBodyGeneralized, 1, 1));
    EXPECT_FALSE(isOwnReference(Kernel::NBodyBroadcast, 0, 1));
    EXPECT_TRUE(isOwnReference(Kernel::BufferGeneralized, 0, 1));
    EXPECT_FALSE(isOwnReference(Kernel::BufferBroadcast, 0, 1));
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
