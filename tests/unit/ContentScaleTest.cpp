#include "platform/ContentScale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tessel {
namespace {

// The screen's scale is used as it is within 0.5 to 4, the nearest end of that range outside
// it, and 1 where the figure is no scale at all; every change is said.
TEST(ContentScale, StaysWhereTheGuiCanDraw) {
    const struct {
        float reported;
        float used;
        bool warned;
    } cases[] = {
        {1.0f, 1.0f, false},
        {2.0f, 2.0f, false},
        {0.5f, 0.5f, false},
        {4.0f, 4.0f, false},
        {1.0f / 96.0f, 0.5f, true},
        {0.25f, 0.5f, true},
        {104.0f, 4.0f, true},
        {0.0f, 1.0f, true},
        {-1.0f, 1.0f, true},
        {std::numeric_limits<float>::quiet_NaN(), 1.0f, true},
        {std::numeric_limits<float>::infinity(), 1.0f, true},
    };
    for (const auto& c : cases) {
        const ContentScale chosen = ContentScale::from(c.reported);
        EXPECT_EQ(chosen.scale, c.used) << c.reported;
        EXPECT_EQ(!chosen.warning.empty(), c.warned) << c.reported;
    }
    EXPECT_EQ(ContentScale::from(104.0f).warning,
              "the screen's content scale 104 (Xft.dpi / 96) is not one from 0.5 to 4; drawing "
              "at 4");
}

} // namespace
} // namespace tessel
