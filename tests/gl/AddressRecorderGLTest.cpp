#include "GlEnvironment.h"

#include "experiments/AddressRecorder.h"
#include "experiments/KernelAccess.h"

#include <gtest/gtest.h>

#include <climits>
#include <sstream>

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

std::string describe(const std::vector<LaneWord>& words) {
    std::ostringstream out;
    for (const LaneWord& word : words) {
        out << (word ? std::to_string(*word) : "-") << ' ';
    }
    return out.str();
}

// What each kernel really reads in its first load(s), recorded on the GPU by lanes 0..31 of
// work group 0, equals the model's words, and never leaves the shared array.
TEST_P(RecordedAddresses, EqualTheModel) {
    const KernelParameters& p = GetParam().parameters;
    const KernelBuilder builder;
    for (const KernelInfo& info : kernelTable) {
        const Kernel kernel = info.kernel;
        SCOPED_TRACE(info.name);
        const auto recorded =
            AddressRecorder::record(builder, kernel, p, AddressRecorder::maxLanes);
        const auto modelled = KernelAccess::laneWords(kernel, p, AddressRecorder::maxLanes);
        ASSERT_EQ(recorded.size(), modelled.size());
        for (std::size_t load = 0; load < recorded.size(); ++load) {
            EXPECT_EQ(recorded[load], modelled[load])
                << "load " << load << "\nrecorded: " << describe(recorded[load])
                << "\nmodel:    " << describe(modelled[load]);
            for (const LaneWord& word : recorded[load]) {
                if (word) {
                    EXPECT_LT(*word, p.sharedSize);
                }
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
                      RecordCase{"LocalSmallerThanTheLanes", {2, 3, 4096, 5}},
                      RecordCase{"SingleWord", {0, 1, 1, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tessel::test
