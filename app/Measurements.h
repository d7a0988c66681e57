#pragma once

#include "app/RatioEstimate.h"
#include "app/RunStatistics.h"
#include "app/SeriesHistory.h"

#include <optional>
#include <string>
#include <vector>

namespace tessel {

// Everything the frame loop measures beside the selected kernel's own statistics, for the
// settings window to show: the conflict-free reference timed in the same frames, the ratio of
// the two, cycles per load from the shader clock, the current series' samples, the finished
// series, the renderer, and the export requests and their outcome.
struct Measurements {
    RunStatistics reference;
    // Dispatches timed in the last frame, fewer than planned while a kernel is slow.
    int dispatchesTimed = 5;
    int dispatchesPlanned = 5;
    std::vector<float> selectedSamples;
    std::vector<float> referenceSamples;
    RatioEstimate ratio;
    bool selectionIsReference = false;

    bool clockAvailable = false;
    bool clockApplies = false;
    std::optional<double> cyclesSelected;
    std::optional<double> cyclesReference;

    // The series being measured, in words; the finished ones, oldest first.
    SeriesSummary current;
    SeriesHistory history;

    RendererInfo renderer;
    bool softwareRenderer = false;

    // Set by the GUI (Ctrl+S, F12), carried out by the frame loop at the end of the frame.
    bool saveRequested = false;
    bool screenshotRequested = false;
    // The outcome of the last export: the paths written or what went wrong.
    std::string exportMessage;
    bool exportFailed = false;
};

// A summary of a finished or running series from its samples: the median is the sample at rank
// n / 2 of the ascending order, as the statistics show it.
SeriesSummary summarize(SeriesSummary description, const std::vector<float>& selected,
                        const std::vector<float>& reference);

} // namespace tessel
