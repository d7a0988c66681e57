#include "app/WindowScan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessel {
namespace {

Choices customIndex(const char* expression) {
    Choices choices;
    choices.experiment = Experiment::CustomAccess;
    choices.kernel = Kernel::CustomShared;
    choices.expression = expression;
    return choices;
}

// A scan that cannot run is refused with the reason, the variable named once; values that share
// their programs are measured once for all of them, and the plan says so.
TEST(WindowScanPlan, RefusesOrSharesWhatCannotDiffer) {
    const struct {
        const char* name;
        Choices chosen;
        ScanRequest request;
        const char* refusalStart;
    } refused[] = {
        {"StartAboveEnd",
         Choices(),
         {ScanVariable::Stride, "5", "1", "1"},
         "not scanned: stride '5:1:1': "},
        {"NoValueAtStrideZero",
         customIndex("tid / stride"),
         {ScanVariable::Stride, "0", "2", "1"},
         "not scanned: stride 0: "},
        {"WidthPastTheLargestGroup",
         customIndex("y * 2 * x"),
         {ScanVariable::Width, "1000", "2000", "1000"},
         "not scanned: width 2000 is not 1 to 1024"},
        {"TooManyValues",
         Choices(),
         {ScanVariable::Base, "0", "999", "1"},
         "not scanned: base 1000 values; at most 256"},
    };
    for (const auto& c : refused) {
        const WindowScan::Plan plan = WindowScan::plan(c.chosen, c.request);
        EXPECT_EQ(plan.refusal.rfind(c.refusalStart, 0), 0u) << c.name << ": " << plan.refusal;
    }

    const WindowScan::Plan shared =
        WindowScan::plan(customIndex("tid"), {ScanVariable::Stride, "1", "4", "1"});
    EXPECT_TRUE(shared.refusal.empty()) << shared.refusal;
    EXPECT_EQ(shared.measuredAs, (std::vector<std::size_t>{0, 0, 0, 0}));
    EXPECT_NE(shared.note.find("measured once for its 4 values"), std::string::npos) << shared.note;
    ASSERT_EQ(shared.state.points.size(), 4u);
    EXPECT_EQ(shared.state.points[3].value, 4);

    const WindowScan::Plan distinct = WindowScan::plan(Choices(), {ScanVariable::Stride, "1", "8",
                                                                   "\xc3\x97"
                                                                   "2"});
    EXPECT_EQ(distinct.measuredAs, (std::vector<std::size_t>{0, 1, 2, 3}));
    EXPECT_TRUE(distinct.note.empty()) << distinct.note;
}

} // namespace
} // namespace tessel
