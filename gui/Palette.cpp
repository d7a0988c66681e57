#include "gui/Palette.h"

#include "gui/NodeGraph.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tessel {
namespace {

Rgba fromBytes(int r, int g, int b) {
    return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f,
            static_cast<float>(b) / 255.0f, 1.0f};
}

// The classic ramp by degree, 1 to 16 words: green for one word, then yellow through orange to
// red. Fitted in CIELAB so that degrees up to 8, the ones that matter most, stand at least 10
// apart for normal and tritan vision (the heat table's oranges for 4 to 7 words were almost one
// colour); the colour-blind-safe palette is the one for red-green dichromats.
constexpr std::array<std::array<int, 3>, 16> classicRamp{{
    {56, 140, 4},
    {201, 181, 23},
    {204, 164, 17},
    {205, 147, 12},
    {206, 129, 7},
    {206, 111, 3},
    {205, 91, 1},
    {204, 68, 0},
    {204, 63, 0},
    {203, 58, 0},
    {203, 52, 0},
    {203, 46, 0},
    {202, 39, 0},
    {202, 31, 0},
    {201, 20, 0},
    {201, 3, 0},
}};
// On a light background a saturated red is the colour furthest from it, so nothing could stand
// further for the worse degrees: there 9 to 16 words burn from orange to a dark red, and 17 to
// 32 darken further, which a light background shows best.
constexpr std::array<std::array<int, 3>, 8> lightRampFrom9{{
    {194, 66, 5},
    {184, 64, 10},
    {175, 62, 14},
    {165, 60, 17},
    {156, 58, 20},
    {146, 55, 22},
    {137, 53, 24},
    {127, 51, 26},
}};

// Beyond 16 words the classic colour moves away from the background in steps of four degrees:
// on the dark one to pure red, on the light one to a red near black. The worst conflicts stand
// furthest from the background, for every eye (a darker red was near the dark background on a
// projector).
constexpr int brightStepWidth = 4;
constexpr std::array<std::array<int, 3>, 4> darkSteps{{
    {214, 2, 0},
    {228, 2, 0},
    {242, 1, 0},
    {255, 0, 0},
}};
constexpr std::array<std::array<int, 3>, 4> lightSteps{{
    {108, 38, 20},
    {89, 26, 13},
    {70, 13, 6},
    {51, 0, 0},
}};

Rgba fromBytes(const std::array<int, 3>& c) {
    return fromBytes(c[0], c[1], c[2]);
}

struct ColourClass {
    int fewest;
    int most;
    Rgba colour;
};

// Seven classes whose lightness orders them for every eye, in the manner of viridis. On the dark
// background dark blue to light yellow, on the light one grey-green to dark violet, so that the
// worst stands furthest from the background either way; the colours were fitted so that every
// class stands further from the background than the one before, under all three dichromacies
// too. Idle is a neutral grey.
const std::array<ColourClass, 7>& colourBlindClasses(Theme theme) {
    static const std::array<ColourClass, 7> dark{{
        {0, 0, fromBytes(90, 90, 90)},
        {1, 1, fromBytes(4, 101, 143)},
        {2, 2, fromBytes(78, 137, 175)},
        {3, 4, fromBytes(89, 175, 190)},
        {5, 8, fromBytes(127, 216, 110)},
        {9, 16, fromBytes(180, 243, 85)},
        {17, 32, fromBytes(239, 255, 73)},
    }};
    static const std::array<ColourClass, 7> light{{
        {0, 0, fromBytes(190, 190, 190)},
        {1, 1, fromBytes(116, 163, 118)},
        {2, 2, fromBytes(3, 134, 124)},
        {3, 4, fromBytes(36, 99, 157)},
        {5, 8, fromBytes(56, 69, 117)},
        {9, 16, fromBytes(73, 42, 127)},
        {17, 32, fromBytes(34, 4, 90)},
    }};
    return theme == Theme::Light ? light : dark;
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
    if (palette == Palette::ColourBlindSafe) {
        const auto& classes = colourBlindClasses(theme);
        for (const ColourClass& c : classes) {
            if (words <= c.most) {
                return c.colour;
            }
        }
        return classes.back().colour;
    }
    if (words == 0) {
        // An idle bank is quiet on either background.
        return theme == Theme::Light ? fromBytes(200, 200, 200) : heatPalette[0];
    }
    if (words <= nodesPerColumn) {
        const auto i = static_cast<std::size_t>(words);
        return theme == Theme::Light && i > lightRampFrom9.size() ? fromBytes(lightRampFrom9[i - 9])
                                                                  : fromBytes(classicRamp[i - 1]);
    }
    const auto step = std::min<std::size_t>(
        static_cast<std::size_t>((words - nodesPerColumn - 1) / brightStepWidth),
        darkSteps.size() - 1);
    return fromBytes(theme == Theme::Light ? lightSteps[step] : darkSteps[step]);
}

std::vector<LegendEntry> legendEntries(Palette palette, int banks, const std::vector<int>& shown,
                                       Theme theme) {
    std::vector<LegendEntry> entries;
    const auto add = [&](int fewest, int most) {
        entries.push_back(
            {fewest, most, degreeColour(fewest, palette, theme), degreesLabel(fewest, most)});
    };
    if (palette == Palette::ColourBlindSafe) {
        for (const ColourClass& c : colourBlindClasses(theme)) {
            if (c.fewest <= banks) {
                add(c.fewest, std::min(c.most, std::max(banks, 1)));
            }
        }
        return entries;
    }
    add(0, 0);
    for (int words = 1; words <= std::min(banks, nodesPerColumn); words *= 2) {
        add(words, words);
    }
    for (int fewest = nodesPerColumn + 1; fewest <= banks; fewest += brightStepWidth) {
        add(fewest, std::min(fewest + brightStepWidth - 1, banks));
    }
    // A degree the entries above do not name gets one of its own.
    for (const int words : shown) {
        const bool named = std::any_of(entries.begin(), entries.end(), [&](const LegendEntry& e) {
            return words >= e.fewest && words <= e.most;
        });
        if (!named && words > 0 && words <= banks) {
            add(words, words);
        }
    }
    std::sort(entries.begin(), entries.end(),
              [](const LegendEntry& a, const LegendEntry& b) { return a.fewest < b.fewest; });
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
