#include "GlEnvironment.h"

#include "experiments/AddressRecorder.h"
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

} // namespace
} // namespace tessel::test
