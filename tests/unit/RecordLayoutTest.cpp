#include "experiments/RecordLayout.h"

#include <gtest/gtest.h>

#include <vector>

namespace tessel {
namespace {

// A small layout's buffer, built by hand as the GLSL writes it: the counters first, then each
// lane's records.
std::vector<std::uint32_t> bufferOf(const RecordLayout& layout,
                                    const std::vector<std::vector<std::uint32_t>>& tried) {
    std::vector<std::uint32_t> buffer(layout.words(), 0u);
    for (std::uint32_t lane = 0; lane < tried.size(); ++lane) {
        buffer[layout.counterAt(lane)] = static_cast<std::uint32_t>(tried[lane].size());
        for (std::uint32_t n = 0; n < tried[lane].size() && n < layout.capacity; ++n) {
            buffer[layout.recordAt(lane, n)] = tried[lane][n];
        }
    }
    return buffer;
}

// The reader takes each lane's records as its counter says, within the capacity; a lane that
// tried more ends with the overflow word, so a comparison with the model fails; a short buffer
// gives what it holds; lanes past the layout's are not read.
TEST(RecordLayout, TheReaderTakesWhatTheCountersSay) {
    const RecordLayout layout{3, 4, 1};
    EXPECT_EQ(layout.words(), 3u + 3u * 4u);
    EXPECT_EQ(layout.recordAt(2, 1), 3u + 2u * 4u + 1u);
    const std::vector<std::vector<std::uint32_t>> tried = {{5, 6}, {}, {1, 2, 3, 4, 9, 9}};
    const std::vector<std::uint32_t> buffer = bufferOf(layout, tried);
    const auto records = readRecords(buffer, layout, 3);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0], (std::vector<std::uint32_t>{5, 6}));
    EXPECT_TRUE(records[1].empty());
    EXPECT_EQ(records[2], (std::vector<std::uint32_t>{1, 2, 3, 4, overflowWord}));
    EXPECT_EQ(readRecords(buffer, layout, 7).size(), 3u);
    EXPECT_EQ(readRecords(buffer, layout, 1).size(), 1u);
    const std::vector<std::uint32_t> cut(buffer.begin(), buffer.begin() + 4);
    const auto partial = readRecords(cut, layout, 3);
    EXPECT_EQ(partial[0], (std::vector<std::uint32_t>{5}));
}

// The GLSL writes at the layout's own offsets, so that the reader and the writer cannot drift:
// the lanes, the capacity and the binding appear in it as the layout has them.
TEST(RecordLayout, TheGlslIsWrittenFromTheLayout) {
    const std::string glsl = RecordLayout{48, 100, 3}.glsl();
    EXPECT_NE(glsl.find("binding = 3"), std::string::npos) << glsl;
    EXPECT_NE(glsl.find("lane < 48u"), std::string::npos) << glsl;
    EXPECT_NE(glsl.find("recorded[48u + lane * 100u + recordedLoads]"), std::string::npos) << glsl;
    EXPECT_NE(glsl.find("recorded[lane] = recordedLoads"), std::string::npos) << glsl;
}

} // namespace
} // namespace tessel
