#include "gui/Palette.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace tessel {
namespace {

using Matrix = std::array<std::array<double, 3>, 3>;

constexpr Matrix normalVision{{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}};
// The dark theme's background, glClearColor(0.2, 0.2, 0.2).
constexpr Rgba background{0.2f, 0.2f, 0.2f, 1.0f};

// Dichromat simulation matrices of Machado, Oliveira and Fernandes (2009), severity 1.0, for
// linear RGB.
constexpr Matrix protanopia{{{0.152286, 1.052583, -0.204868},
                             {0.114503, 0.786281, 0.099216},
                             {-0.003882, -0.048116, 1.051998}}};
constexpr Matrix deuteranopia{{{0.367322, 0.860646, -0.227968},
                               {0.280085, 0.672501, 0.047413},
                               {-0.011820, 0.042940, 0.968881}}};
constexpr Matrix tritanopia{{{1.255528, -0.076749, -0.178779},
                             {-0.078411, 0.930809, 0.147602},
                             {0.004733, 0.691367, 0.303900}}};

struct Lab {
    double l, a, b;
};

// CIE 1976 L*a*b* (D65) of an sRGB colour as a dichromat of the given kind sees it.
Lab seenAs(const Rgba& c, const Matrix& m) {
    const auto linear = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    const std::array<double, 3> rgb{linear(c.r), linear(c.g), linear(c.b)};
    std::array<double, 3> s{};
    for (std::size_t i = 0; i < 3; ++i) {
        s[i] = std::clamp(m[i][0] * rgb[0] + m[i][1] * rgb[1] + m[i][2] * rgb[2], 0.0, 1.0);
    }
    const double x = (0.4124 * s[0] + 0.3576 * s[1] + 0.1805 * s[2]) / 0.95047;
    const double y = 0.2126 * s[0] + 0.7152 * s[1] + 0.0722 * s[2];
    const double z = (0.0193 * s[0] + 0.1192 * s[1] + 0.9505 * s[2]) / 1.08883;
    const auto f = [](double t) {
        return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0;
    };
    return {116.0 * f(y) - 16.0, 500.0 * (f(x) - f(y)), 200.0 * (f(y) - f(z))};
}

double deltaE(const Rgba& p, const Rgba& q, const Matrix& m) {
    const Lab a = seenAs(p, m);
    const Lab b = seenAs(q, m);
    return std::sqrt((a.l - b.l) * (a.l - b.l) + (a.a - b.a) * (a.a - b.a) +
                     (a.b - b.b) * (a.b - b.b));
}

// What a legend falls short of for dichromats: neighbouring entries at least 10 apart, idle and
// one access at least 20, one access and the largest degree at least 40.
std::vector<std::string> visionProblems(const std::vector<LegendEntry>& legend) {
    std::vector<std::string> problems;
    const std::array<std::pair<const char*, const Matrix*>, 3> kinds{
        {{"protanopia", &protanopia},
         {"deuteranopia", &deuteranopia},
         {"tritanopia", &tritanopia}}};
    const auto require = [&](const LegendEntry& a, const LegendEntry& b, double least) {
        for (const auto& [name, matrix] : kinds) {
            const double d = deltaE(a.colour, b.colour, *matrix);
            if (d < least) {
                problems.push_back(a.label + " and " + b.label + " under " + name + ": " +
                                   std::to_string(d));
            }
        }
    };
    for (std::size_t i = 0; i + 1 < legend.size(); ++i) {
        require(legend[i], legend[i + 1], i == 0 ? 20.0 : 10.0);
    }
    require(legend[1], legend.back(), 40.0);
    return problems;
}

// The colour-blind-safe legend keeps its colours apart for every kind of dichromat, with 16 and
// with 32 banks and on either background, each class further from the background than the one
// before; a colour moved next to its neighbour fails.
TEST(Palette, ColourBlindSafeLegendStaysApartForDichromats) {
    for (const Theme theme : {Theme::Dark, Theme::Light}) {
        for (const int banks : {16, 32}) {
            SCOPED_TRACE(std::string(themeKey(theme)) + ", " + std::to_string(banks) + " banks");
            const std::vector<LegendEntry> legend =
                legendEntries(Palette::ColourBlindSafe, banks, {}, theme);
            EXPECT_EQ(legend.front().label, "idle");
            EXPECT_EQ(legend.back().most, banks);
            EXPECT_EQ(visionProblems(legend), std::vector<std::string>());
            const Rgba ground = backgroundColour(theme);
            for (const Matrix* eye : {&normalVision, &protanopia, &deuteranopia, &tritanopia}) {
                for (std::size_t i = 2; i < legend.size(); ++i) {
                    EXPECT_GT(deltaE(legend[i].colour, ground, *eye),
                              deltaE(legend[i - 1].colour, ground, *eye))
                        << legend[i].label;
                }
            }

            std::vector<LegendEntry> changed = legend;
            changed[3].colour = changed[2].colour;
            changed[3].colour.g += 0.03f;
            EXPECT_FALSE(visionProblems(changed).empty());
        }
    }
}

// A degree has one colour whatever the bank count. The classic degrees up to 8 stand at least 10
// apart from their neighbours for normal and tritan vision (red-green dichromats have the
// colour-blind-safe palette), and 17 to 32 words take four steps of four degrees each.
TEST(Palette, ClassicNeighboursStandApartAndStepBeyondSixteen) {
    for (const Theme theme : {Theme::Dark, Theme::Light}) {
        SCOPED_TRACE(themeKey(theme));
        for (int words = 1; words < 8; ++words) {
            for (const Matrix* eye : {&normalVision, &tritanopia}) {
                EXPECT_GE(deltaE(degreeColour(words, Palette::Classic, theme),
                                 degreeColour(words + 1, Palette::Classic, theme), *eye),
                          10.0)
                    << words << " and " << words + 1;
            }
        }
        for (const int words : {17, 21, 25, 29}) {
            const Rgba step = degreeColour(words, Palette::Classic, theme);
            EXPECT_NE(step, degreeColour(words - 1, Palette::Classic, theme)) << words;
            EXPECT_EQ(degreeColour(words + 3, Palette::Classic, theme), step) << words;
        }
    }
    // The two themes differ only where the light background asks for it.
    for (int words = 1; words <= 8; ++words) {
        EXPECT_EQ(degreeColour(words, Palette::Classic, Theme::Light),
                  degreeColour(words, Palette::Classic, Theme::Dark));
    }
    const Rgba green = degreeColour(1, Palette::Classic);
    EXPECT_GT(green.g, green.r);
    const Rgba red = degreeColour(16, Palette::Classic);
    EXPECT_GT(red.r, 10.0f * red.g);
}

// What a palette falls short of in ranking its degrees against the theme's background, for
// every eye: each bank colour at least 30 from it, no degree beyond 16 nearer than the 16-way
// colour, and the 32-way colour, the worst, further.
std::vector<std::string> rankingProblems(Palette palette, Theme theme) {
    std::vector<std::string> problems;
    const std::array<std::pair<const char*, const Matrix*>, 4> kinds{
        {{"normal vision", &normalVision},
         {"protanopia", &protanopia},
         {"deuteranopia", &deuteranopia},
         {"tritanopia", &tritanopia}}};
    const Rgba ground = backgroundColour(theme);
    for (const auto& [name, matrix] : kinds) {
        const auto fromBackground = [&, m = matrix](int words) {
            return deltaE(degreeColour(words, palette, theme), ground, *m);
        };
        for (int words = 1; words <= 32; ++words) {
            if (fromBackground(words) < 30.0) {
                problems.push_back(std::to_string(words) + " words under " + name + ": " +
                                   std::to_string(fromBackground(words)));
            }
        }
        for (int words = 17; words <= 32; ++words) {
            if (fromBackground(words) < fromBackground(16)) {
                problems.push_back(std::to_string(words) + " words nearer than 16 under " + name);
            }
        }
        if (fromBackground(32) <= fromBackground(16)) {
            problems.push_back(std::string("32 words not further than 16 under ") + name);
        }
    }
    return problems;
}

// The worst conflict is the most visible in both palettes and both themes: a 32-way bank (the
// column read of a 32 x 32 tile) stands further from the background than a 16-way one, for every
// eye; the old classic steps, which darkened the red on the dark background, fail, and so would
// the dark theme's bright reds on the light one.
TEST(Palette, TheWorstDegreeStandsFurthestFromTheBackground) {
    for (const Theme theme : {Theme::Dark, Theme::Light}) {
        for (const Palette palette : {Palette::Classic, Palette::ColourBlindSafe}) {
            EXPECT_EQ(rankingProblems(palette, theme), std::vector<std::string>())
                << themeKey(theme) << " " << paletteKey(palette);
        }
    }
    const Rgba red = degreeColour(16, Palette::Classic);
    const Rgba darkened{red.r * 0.32f, red.g * 0.32f, red.b * 0.32f, 1.0f};
    EXPECT_LT(deltaE(darkened, background, protanopia), 30.0);
    const Rgba light = backgroundColour(Theme::Light);
    EXPECT_LT(deltaE(degreeColour(32, Palette::Classic), light, protanopia),
              deltaE(degreeColour(16, Palette::Classic), light, protanopia));
}

struct LegendCase {
    Palette palette;
    int banks;
    std::vector<int> shown;
    std::vector<std::string> labels;
    Theme theme = Theme::Dark;
};

class PaletteLegend : public ::testing::TestWithParam<LegendCase> {};

// The legend names every colour the picture shows, with the degrees it covers.
TEST_P(PaletteLegend, NamesEveryColourShown) {
    const LegendCase& c = GetParam();
    const std::vector<LegendEntry> legend = legendEntries(c.palette, c.banks, c.shown, c.theme);
    std::vector<std::string> labels;
    for (const LegendEntry& entry : legend) {
        labels.push_back(entry.label);
        EXPECT_EQ(entry.colour, degreeColour(entry.fewest, c.palette, c.theme)) << entry.label;
        EXPECT_EQ(entry.colour, degreeColour(entry.most, c.palette, c.theme)) << entry.label;
    }
    EXPECT_EQ(labels, c.labels);
    for (const int words : c.shown) {
        const bool named = std::any_of(legend.begin(), legend.end(), [&](const LegendEntry& e) {
            return e.fewest <= words && words <= e.most &&
                   e.colour == degreeColour(words, c.palette, c.theme);
        });
        EXPECT_TRUE(named) << words << " words";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Legends, PaletteLegend,
    ::testing::Values(
        LegendCase{Palette::Classic,
                   16,
                   {1, 1, 0},
                   {"idle", "1-way", "2-way", "4-way", "8-way", "16-way"}},
        LegendCase{Palette::Classic,
                   16,
                   {3, 0, 6},
                   {"idle", "1-way", "2-way", "3-way", "4-way", "6-way", "8-way", "16-way"}},
        LegendCase{Palette::Classic,
                   32,
                   {32, 0, 5},
                   {"idle", "1-way", "2-way", "4-way", "5-way", "8-way", "16-way", "17-20-way",
                    "21-24-way", "25-28-way", "29-32-way"}},
        LegendCase{Palette::Classic,
                   32,
                   {12},
                   {"idle", "1-way", "2-way", "4-way", "8-way", "12-way", "16-way", "17-20-way",
                    "21-24-way", "25-28-way", "29-32-way"},
                   Theme::Light},
        LegendCase{Palette::ColourBlindSafe,
                   16,
                   {3},
                   {"idle", "1-way", "2-way", "3-4-way", "5-8-way", "9-16-way"}},
        LegendCase{Palette::ColourBlindSafe,
                   32,
                   {32, 7},
                   {"idle", "1-way", "2-way", "3-4-way", "5-8-way", "9-16-way", "17-32-way"}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// Text on light fills is black, on dark ones white.
TEST(Palette, PicksReadableText) {
    EXPECT_FALSE(wantsDarkText(degreeColour(1, Palette::ColourBlindSafe)));
    EXPECT_TRUE(wantsDarkText(degreeColour(32, Palette::ColourBlindSafe)));
    EXPECT_FALSE(wantsDarkText(degreeColour(0, Palette::ColourBlindSafe)));
    // On the light background the colour-blind-safe classes darken as they worsen.
    EXPECT_TRUE(wantsDarkText(degreeColour(1, Palette::ColourBlindSafe, Theme::Light)));
    EXPECT_FALSE(wantsDarkText(degreeColour(32, Palette::ColourBlindSafe, Theme::Light)));
}

} // namespace
} // namespace tessel
