#include "gui/Palette.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tessel {
namespace {

Rgba fromBytes(int r, int g, int b) {
    return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f,
            static_cast<float>(b) / 255.0f, 1.0f};
}

struct ColourClass {
    int fewest;
    int most;
    Rgba colour;
};
using Classes = std::array<ColourClass, 11>;

// Classic: green for one word, then yellow through orange to red, one colour for each of the
// small degrees and one for each range above, so that every colour the legend names stands
// apart from its neighbours (at least 10 in CIELAB up to 8 words, for normal and tritan vision,
// 8 beyond; a colour a degree, as before, left 9 to 16 words one red). Red-green dichromats have
// the colour-blind-safe palette. On the dark background the worst ranges brighten to pure red;
// on the light one they darken towards a red near black: the worst stands furthest from the
// background either way.
const Classes& classicClasses(Theme theme) {
    static const Classes dark{{
        {0, 0, fromBytes(26, 26, 26)},
        {1, 1, fromBytes(56, 140, 4)},
        {2, 2, fromBytes(214, 190, 20)},
        {3, 3, fromBytes(212, 160, 14)},
        {4, 4, fromBytes(210, 128, 8)},
        {5, 6, fromBytes(208, 98, 4)},
        {7, 8, fromBytes(206, 66, 0)},
        {9, 12, fromBytes(200, 30, 0)},
        {13, 16, fromBytes(195, 0, 20)},
        {17, 24, fromBytes(225, 0, 0)},
        {25, 32, fromBytes(255, 0, 0)},
    }};
    static const Classes light{{
        {0, 0, fromBytes(200, 200, 200)},
        {1, 1, fromBytes(56, 140, 4)},
        {2, 2, fromBytes(214, 190, 20)},
        {3, 3, fromBytes(212, 160, 14)},
        {4, 4, fromBytes(210, 128, 8)},
        {5, 6, fromBytes(208, 98, 4)},
        {7, 8, fromBytes(206, 66, 0)},
        {9, 12, fromBytes(170, 25, 14)},
        {13, 16, fromBytes(124, 44, 20)},
        {17, 24, fromBytes(95, 18, 35)},
        {25, 32, fromBytes(32, 9, 12)},
    }};
    return theme == Theme::Light ? light : dark;
}

// Seven classes whose lightness orders them for every eye, in the manner of viridis: on the
// dark background slate blue to light yellow, on the light one sky blue to a dark olive, so
// that the worst keeps its yellow's hue on both and stands furthest from the background either
// way. Fitted so that every class stands further from the background than the one before, and
// apart from its neighbours, under all three dichromacies too. Idle is a neutral grey.
const std::array<ColourClass, 7>& colourBlindClasses(Theme theme) {
    static const std::array<ColourClass, 7> dark{{
        {0, 0, fromBytes(90, 90, 90)},
        {1, 1, fromBytes(60, 96, 160)},
        {2, 2, fromBytes(0, 137, 181)},
        {3, 4, fromBytes(74, 194, 193)},
        {5, 8, fromBytes(143, 235, 132)},
        {9, 16, fromBytes(184, 248, 112)},
        {17, 32, fromBytes(239, 255, 73)},
    }};
    static const std::array<ColourClass, 7> light{{
        {0, 0, fromBytes(190, 190, 190)},
        {1, 1, fromBytes(127, 203, 255)},
        {2, 2, fromBytes(36, 157, 186)},
        {3, 4, fromBytes(8, 134, 91)},
        {5, 8, fromBytes(52, 108, 50)},
        {9, 16, fromBytes(94, 88, 5)},
        {17, 32, fromBytes(58, 49, 0)},
    }};
    return theme == Theme::Light ? light : dark;
}

template <std::size_t N> Rgba classColour(const std::array<ColourClass, N>& classes, int words) {
    for (const ColourClass& c : classes) {
        if (words <= c.most) {
            return c.colour;
        }
    }
    // Beyond 32 words (a 64-lane wave) the worst colour still says the worst.
    return classes.back().colour;
}

std::string degreesLabel(int fewest, int most) {
    if (most == 0) {
        return "idle";
    }
    return (fewest == most ? std::to_string(fewest)
                           : std::to_string(fewest) + "-" + std::to_string(most)) +
           "-way";
}

} // namespace

Rgba backgroundColour(Theme theme) {
    return theme == Theme::Light ? Rgba{0.94f, 0.94f, 0.94f, 1.0f} : Rgba{0.2f, 0.2f, 0.2f, 1.0f};
}

Rgba degreeColour(int words, Palette palette, Theme theme) {
    words = std::max(words, 0);
    return palette == Palette::ColourBlindSafe ? classColour(colourBlindClasses(theme), words)
                                               : classColour(classicClasses(theme), words);
}

std::vector<LegendEntry> legendEntries(Palette palette, int banks, Theme theme) {
    std::vector<LegendEntry> entries;
    const auto add = [&](const auto& classes) {
        for (const ColourClass& c : classes) {
            if (c.fewest <= banks) {
                const int most = std::min(c.most, std::max(banks, 1));
                entries.push_back({c.fewest, most, c.colour, degreesLabel(c.fewest, most)});
            }
        }
    };
    if (palette == Palette::ColourBlindSafe) {
        add(colourBlindClasses(theme));
    } else {
        add(classicClasses(theme));
    }
    return entries;
}

bool wantsDarkText(const Rgba& fill) {
    const auto linear = [](float c) {
        return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
    };
    const float luminance =
        0.2126f * linear(fill.r) + 0.7152f * linear(fill.g) + 0.0722f * linear(fill.b);
    // Where black text has the larger contrast ratio.
    return (luminance + 0.05f) / 0.05f > 1.05f / (luminance + 0.05f) && luminance > 0.3f;
}

} // namespace tessel
