#pragma once

#include "experiments/PictureStyle.h"
#include "gui/Color.h"

#include <string>
#include <vector>

namespace tessel {

// One entry of the legend: a colour and the degrees it stands for, 0 for an idle bank.
struct LegendEntry {
    int fewest = 0;
    int most = 0;
    Rgba colour;
    // "idle", "2-way", "17-20-way".
    std::string label;
};

// What the picture is drawn on.
Rgba backgroundColour(Theme theme);
// The colour of a bank that serves `words` distinct words in one load, on the theme's
// background; a degree has the same colour whatever the bank count, and the worse the degree the
// further its colour stands from the background. Classic: green for one word, yellow through
// orange to red: one colour for each of 1 to 4 words, then for 5-6, 7-8, 9-12, 13-16, 17-24 and
// 25-32. Colour-blind safe: seven classes (idle, 1, 2, 3-4, 5-8, 9-16, 17-32) whose colours stay
// apart under every kind of dichromacy.
Rgba degreeColour(int words, Palette palette, Theme theme = Theme::Dark);
// The legend for `banks` banks: every colour of the palette up to the bank count, fewest words
// first, each named with the degrees it stands for.
std::vector<LegendEntry> legendEntries(Palette palette, int banks, Theme theme = Theme::Dark);
// Whether text on the fill is read better in black than in white.
bool wantsDarkText(const Rgba& fill);

} // namespace tessel
