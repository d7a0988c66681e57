#include "experiments/KernelSet.h"

#include <gtest/gtest.h>

namespace tessel {
namespace {

// Restores the program-wide sizes after each case.
class SizeTexts : public ::testing::Test {
protected:
    void TearDown() override {
        KernelSet::setSharedMemorySize("4096");
        KernelSet::setLocalSize("64");
    }
};

struct ValidationCase {
    std::string typed;
    const char* asShared;
    const char* asLocal;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ValidationCase& c, std::ostream* os) {
    *os << testing::PrintToString(c.typed);
}

class SizeValidation : public SizeTexts, public ::testing::WithParamInterface<ValidationCase> {};

// What a size field delivers (four characters, NULs included) becomes a text that is safe to
// compile and to divide by.
TEST_P(SizeValidation, CleansBothTexts) {
    const ValidationCase& c = GetParam();
    KernelSet::setSharedMemorySize(c.typed);
    KernelSet::setLocalSize(c.typed);
    KernelSet::validateSizes();
    EXPECT_EQ(KernelSet::sharedMemorySize(), c.asShared);
    EXPECT_EQ(KernelSet::localSize(), c.asLocal);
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

TEST_F(SizeTexts, EachTextIsValidatedOnItsOwn) {
    KernelSet::setSharedMemorySize("16");
    KernelSet::setLocalSize("1024");
    KernelSet::validateSizes();
    EXPECT_EQ(KernelSet::sharedMemorySize(), "16");
    EXPECT_EQ(KernelSet::localSize(), "1024");
    EXPECT_EQ(KernelSet::workGroupCount(), 0);
}

struct GroupCase {
    const char* shared;
    const char* local;
    std::int32_t groups;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const GroupCase& c, std::ostream* os) {
    *os << std::string(c.shared) + " / " + c.local;
}

class WorkGroups : public SizeTexts, public ::testing::WithParamInterface<GroupCase> {};

TEST_P(WorkGroups, DropTheRemainder) {
    KernelSet::setSharedMemorySize(GetParam().shared);
    KernelSet::setLocalSize(GetParam().local);
    EXPECT_EQ(KernelSet::workGroupCount(), GetParam().groups);
}

INSTANTIATE_TEST_SUITE_P(Table, WorkGroups,
                         ::testing::Values(GroupCase{"4096", "64", 64},
                                           GroupCase{"4096", "100", 40}, GroupCase{"16", "1024", 0},
                                           GroupCase{"0064", "0016", 4},
                                           GroupCase{"4096", "1", 4096}));

// GLSL reads a literal with a leading zero as octal: 0064 would compile as 52 and 0099 not at all.
TEST(CompiledSizeText, DropsLeadingZeros) {
    EXPECT_EQ(compiledSizeText("0064"), "64");
    EXPECT_EQ(compiledSizeText("0099"), "99");
    EXPECT_EQ(compiledSizeText("4096"), "4096");
    EXPECT_EQ(compiledSizeText("0"), "0");
}

TEST(KernelSetSelection, RefusesSlotsOutsideTheSix) {
    KernelSet kernels;
    EXPECT_EQ(kernels.selected(), 2);
    EXPECT_EQ(kernels.repetitions(), 5);
    for (const std::int32_t slot : {-1, 6, 1000}) {
        kernels.setSelected(slot);
        EXPECT_EQ(kernels.selected(), 2);
    }
    kernels.setSelected(5);
    EXPECT_EQ(kernels.selected(), 5);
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
