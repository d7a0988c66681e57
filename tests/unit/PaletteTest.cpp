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
                legendEntries(Palette::ColourBlindSafe, banks, theme);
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

// What a legend falls short of for normal vision (and, for the classic palette's small degrees,
// tritan vision, which the colour-blind-safe palette covers otherwise): neighbouring entries at
// least 10 apart up to 8 words, 8 beyond.
std::vector<std::string> neighbourProblems(const std::vector<LegendEntry>& legend, bool tritan) {
    std::vector<std::string> problems;
    for (std::size_t i = 0; i + 1 < legend.size(); ++i) {
        const LegendEntry& a = legend[i];
        const LegendEntry& b = legend[i + 1];
        const double least = b.most <= 8 ? 10.0 : 8.0;
        for (const Matrix* eye : {&normalVision, &tritanopia}) {
            if (eye == &tritanopia && (!tritan || i == 0 || b.most > 8)) {
                continue;
            }
            const double d = deltaE(a.colour, b.colour, *eye);
            if (d < least) {
                problems.push_back(a.label + " and " + b.label + ": " + std::to_string(d));
            }
        }
    }
    return problems;
}

// Every colour a legend names stands apart from its neighbours, in both palettes, both themes
// and with 16 and 32 banks; a colour a degree, as the classic palette had, put 9 to 16 words
// in one red and fails.
TEST(Palette, EveryLegendNeighbourStandsApart) {
    for (const Theme theme : {Theme::Dark, Theme::Light}) {
        for (const Palette palette : {Palette::Classic, Palette::ColourBlindSafe}) {
            for (const int banks : {16, 32}) {
                SCOPED_TRACE(std::string(themeKey(theme)) + ", " + paletteKey(palette) + ", " +
                             std::to_string(banks) + " banks");
                const std::vector<LegendEntry> legend = legendEntries(palette, banks, theme);
                EXPECT_EQ(legend.back().most, banks);
                EXPECT_EQ(neighbourProblems(legend, palette == Palette::Classic),
                          std::vector<std::string>());
            }
        }
    }
    std::vector<LegendEntry> perDegree;
    for (int words = 8; words <= 16; ++words) {
        // The red the old ramp stepped through: 5 to 6 units of green a degree.
        const float green = static_cast<float>(68 - 6 * (words - 8)) / 255.0f;
        perDegree.push_back({words, words, Rgba{0.8f, green, 0.0f, 1.0f}, ""});
    }
    EXPECT_FALSE(neighbourProblems(perDegree, true).empty());

    // The two themes differ only where the light background asks for it; one word is green, the
    // worst on the dark background a pure red.
    for (int words = 1; words <= 8; ++words) {
        EXPECT_EQ(degreeColour(words, Palette::Classic, Theme::Light),
                  degreeColour(words, Palette::Classic, Theme::Dark));
    }
    const Rgba green = degreeColour(1, Palette::Classic);
    EXPECT_GT(green.g, green.r);
    EXPECT_EQ(degreeColour(32, Palette::Classic), (Rgba{1.0f, 0.0f, 0.0f, 1.0f}));
}

// The hue angle (degrees) and lightness of a colour for normal vision.
std::pair<double, double> hueAndLightness(const Rgba& c) {
    const Lab lab = seenAs(c, normalVision);
    const double pi = std::acos(-1.0);
    return {std::fmod(std::atan2(lab.b, lab.a) * 180.0 / pi + 360.0, 360.0), lab.l};
}

// A class shown both themes sees the worst colour-blind-safe class in one hue family, a yellow,
// light on the dark background and dark on the light one; a navy on the light one, as it was,
// would be a second colour to learn.
TEST(Palette, TheWorstColourBlindClassKeepsItsHueAcrossThemes) {
    const auto sameFamily = [](const Rgba& onDark, const Rgba& onLight) {
        const auto [darkHue, darkLightness] = hueAndLightness(onDark);
        const auto [lightHue, lightLightness] = hueAndLightness(onLight);
        const double apart = std::abs(darkHue - lightHue);
        return std::min(apart, 360.0 - apart) <= 30.0 &&
               darkLightness > hueAndLightness(backgroundColour(Theme::Dark)).second + 50.0 &&
               lightLightness < hueAndLightness(backgroundColour(Theme::Light)).second - 50.0;
    };
    const Rgba onDark = degreeColour(32, Palette::ColourBlindSafe, Theme::Dark);
    const Rgba onLight = degreeColour(32, Palette::ColourBlindSafe, Theme::Light);
    EXPECT_TRUE(sameFamily(onDark, onLight));
    EXPECT_GT(hueAndLightness(onDark).first, 60.0);
    EXPECT_LT(hueAndLightness(onDark).first, 120.0);
    const Rgba navy{34.0f / 255.0f, 4.0f / 255.0f, 90.0f / 255.0f, 1.0f};
    EXPECT_FALSE(sameFamily(onDark, navy));
    EXPECT_FALSE(sameFamily(onDark, onDark));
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
    std::vector<std::string> labels;
    Theme theme = Theme::Dark;
};

class PaletteLegend : public ::testing::TestWithParam<LegendCase> {};

// The legend names every colour the palette has up to the bank count, with the degrees it
// covers: each degree from 0 to the bank count in exactly one entry, in that entry's colour.
TEST_P(PaletteLegend, NamesEveryColourShown) {
    const LegendCase& c = GetParam();
    const std::vector<LegendEntry> legend = legendEntries(c.palette, c.banks, c.theme);
    std::vector<std::string> labels;
    for (const LegendEntry& entry : legend) {
        labels.push_back(entry.label);
    }
    EXPECT_EQ(labels, c.labels);
    for (int words = 0; words <= c.banks; ++words) {
        const auto naming = std::count_if(legend.begin(), legend.end(), [&](const LegendEntry& e) {
            return e.fewest <= words && words <= e.most &&
                   e.colour == degreeColour(words, c.palette, c.theme);
        });
        EXPECT_EQ(naming, 1) << words << " words";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Legends, PaletteLegend,
    ::testing::Values(LegendCase{Palette::Classic,
                                 16,
                                 {"idle", "1-way", "2-way", "3-way", "4-way", "5-6-way", "7-8-way",
                                  "9-12-way", "13-16-way"}},
                      LegendCase{Palette::Classic,
                                 32,
                                 {"idle", "1-way", "2-way", "3-way", "4-way", "5-6-way", "7-8-way",
                                  "9-12-way", "13-16-way", "17-24-way", "25-32-way"},
                                 Theme::Light},
                      LegendCase{Palette::ColourBlindSafe,
                                 16,
                                 {"idle", "1-way", "2-way", "3-4-way", "5-8-way", "9-16-way"}},
                      LegendCase{
                          Palette::ColourBlindSafe,
                          32,
                          {"idle", "1-way", "2-way", "3-4-way", "5-8-way", "9-16-way", "17-32-way"},
                          Theme::Light}),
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
