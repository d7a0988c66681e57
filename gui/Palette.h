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
// orange to red up to 16, then four steps away from the background for 17 to 32. Colour-blind
// safe: seven classes (idle, 1, 2, 3-4, 5-8, 9-16, 17-32) whose colours stay apart under every
// kind of dichromacy.
Rgba degreeColour(int words, Palette palette, Theme theme = Theme::Dark);
// The legend for `banks` banks, fewest words first: with the classic palette idle, the powers of
// two, the steps beyond 16 where there are 32 banks, and every other degree in `shown`, each with
// its own colour; with the colour-blind-safe palette every class up to the bank count.
std::vector<LegendEntry> legendEntries(Palette palette, int banks, const std::vector<int>& shown,
                                       Theme theme = Theme::Dark);
// Whether text on the fill is read better in black than in white.
bool wantsDarkText(const Rgba& fill);

} // namespace tessel
