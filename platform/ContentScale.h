#pragma once

#include <string>

namespace tessel {

// The content scale the program draws at, from the one the screen reports (Xft.dpi / 96 on X):
// within the range the GUI library can draw, 0.5 to 4, and 1 where the screen reports nothing a
// scale could be (0, a negative number, text, NaN, infinity).
struct ContentScale {
    float scale = 1.0f;
    // A line for the console where the screen's figure was not used as it is; empty otherwise.
    std::string warning;

    static constexpr float least = 0.5f;
    static constexpr float most = 4.0f;
    static ContentScale from(float reported);
};

} // namespace tessel
