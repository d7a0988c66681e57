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

// Beyond 16 words the classic red grows brighter and purer in steps of four degrees, up to pure
// red: the worst conflicts stand furthest from the dark background, for every eye (a darker red
// was near the background on a projector). No other hue stands further from it than the 16-way
// red under all three dichromacies.
constexpr int brightStepWidth = 4;
constexpr std::array<float, 4> brightSteps{0.85f, 0.9f, 0.95f, 1.0f};

struct ColourClass {
    int fewest;
    int most;
    Rgba colour;
};

// Dark blue to light yellow, in the manner of viridis, so that lightness orders the classes for
// every eye and the worst stands furthest from the dark background (the last class used to be
// near-black); the colours were fitted so that every class stands further from the background
// than the one before, under all three dichromacies too. Idle is a neutral grey.
const std::array<ColourClass, 7>& colourBlindClasses() {
    static const std::array<ColourClass, 7> classes{{
        {0, 0, fromBytes(90, 90, 90)},
        {1, 1, fromBytes(4, 101, 143)},
        {2, 2, fromBytes(78, 137, 175)},
        {3, 4, fromBytes(89, 175, 190)},
        {5, 8, fromBytes(127, 216, 110)},
        {9, 16, fromBytes(180, 243, 85)},
        {17, 32, fromBytes(239, 255, 73)},
    }};
    return classes;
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

Rgba heatPaletteValue(float f) {
    const auto n = static_cast<float>(heatPalette.size() - 1);
    const float t = n * f;
    const auto k = static_cast<std::size_t>(t);
    const float w = t - static_cast<float>(k);
    const Rgba& lo = heatPalette[k];
    const Rgba& hi = heatPalette[k + 1];
    return {(1.0f - w) * lo.r + w * hi.r, (1.0f - w) * lo.g + w * hi.g,
            (1.0f - w) * lo.b + w * hi.b, (1.0f - w) * lo.a + w * hi.a};
}

float heatFraction(int words) {
    constexpr float oneWord = 0.0625f;
    constexpr float full = 0.99f;
    if (words <= 0) {
        return 0.0f;
    }
    const float f = static_cast<float>(words) * oneWord;
    return f >= 1.0f ? full : f;
}

Rgba degreeColour(int words, Palette palette) {
    words = std::max(words, 0);
    if (palette == Palette::ColourBlindSafe) {
        for (const ColourClass& c : colourBlindClasses()) {
            if (words <= c.most) {
                return c.colour;
            }
        }
        return colourBlindClasses().back().colour;
    }
    if (words <= nodesPerColumn) {
        return heatPaletteValue(heatFraction(words));
    }
    const auto step = std::min<std::size_t>(
        static_cast<std::size_t>((words - nodesPerColumn - 1) / brightStepWidth),
        brightSteps.size() - 1);
    return {brightSteps[step], 0.0f, 0.0f, 1.0f};
}

std::vector<LegendEntry> legendEntries(Palette palette, int banks, const std::vector<int>& shown) {
    std::vector<LegendEntry> entries;
    const auto add = [&](int fewest, int most) {
        entries.push_back(
            {fewest, most, degreeColour(fewest, palette), degreesLabel(fewest, most)});
    };
    if (palette == Palette::ColourBlindSafe) {
        for (const ColourClass& c : colourBlindClasses()) {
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
