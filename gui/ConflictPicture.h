#pragma once

#include "app/RunStatistics.h"
#include "experiments/KernelAccess.h"
#include "experiments/KernelSet.h"
#include "gui/Color.h"
#include "platform/SizeSource.h"

#include <string>

namespace tessel {

// The picture of the bank-conflict model for the selected kernel: one band from each thread to
// the bank of every word it reads, each bank coloured by the distinct words it serves in one
// load, a caption that says the degree and its cost, a legend, and tooltips on the nodes.
class ConflictPicture {
public:
    // Starts a new timing series and draws the picture anew.
    static void update(RunStatistics& statistics, const SizeSource& size, const KernelSet& kernels);
    // Draws the picture anew from the selected kernel, the parameters and the bank count; builds
    // the node graph anew when the bank count differs from its rows.
    static void redraw(const SizeSource& size, const KernelSet& kernels);
    // redraw, but only when anything it depends on changed since the last one.
    static void refresh(const SizeSource& size, const KernelSet& kernels);

    // The model the picture shows.
    static const KernelAccess& access();
    static const std::string& caption();

    // The heat palette interpolated at f, 0 <= f < 1.
    static Rgba paletteValue(float f);
    // Where a bank serving `words` distinct words lies on the palette: 1/16 a word with 16 banks,
    // held below 1; with 32 banks one word is the same green and 32 words the same red.
    static float heatFraction(int words, int banks);

    // The caption strip above the picture and the legend right of the bank column, as GUI
    // windows of their own.
    static void drawCaption(const SizeSource& size, int windowFlags);
    static void drawLegend(const SizeSource& size, int windowFlags);
};

} // namespace tessel
