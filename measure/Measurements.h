#pragma once

#include "measure/SeriesHistory.h"
#include "measure/TimingSeries.h"

#include <optional>
#include <string>
#include <vector>

namespace tessel {

// What the frame loop measures and knows beside the timing series, for the settings window to
// show: how many dispatches the last frame timed, whether the kernel is its own reference, cycles
// per load from the shader clock, the current series in words, the finished series, the renderer,
// and the export requests and their outcome.
struct Measurements {
    // Dispatches timed in the last frame, fewer than planned while a kernel is slow.
    int dispatchesTimed = 5;
    int dispatchesPlanned = 5;
    bool selectionIsReference = false;
    // Set while the dispatch has no work group: "no work group runs: ..."; nothing is timed.
    std::string noWorkGroups;
    // The reference's own passes per load over the kernel's loads; above 1 it is not
    // conflict-free at these sizes.
    double referencePasses = 1.0;
    // What the cycle figure counts: "shared load" or "buffer load".
    std::string loadKind = "shared load";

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
SeriesSummary summarize(SeriesSummary description, const TimingSeries& series);

} // namespace tessel
