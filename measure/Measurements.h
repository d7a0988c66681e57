#pragma once

#include "measure/Scan.h"
#include "measure/SeriesHistory.h"
#include "measure/TimingSeries.h"

#include <optional>
#include <string>
#include <vector>

namespace tessel {

// What the frame loop knows beside the study it measures, for the settings window to show: how
// many dispatches the last step timed, whether the kernel is its own reference, whether the
// shader clock applies, the finished series, the renderer, and the export requests and their
// outcome.
struct Measurements {
    // Dispatches timed in the last frame, fewer than planned while a kernel is slow.
    int dispatchesTimed = 5;
    int dispatchesPlanned = 5;
    bool selectionIsReference = false;
    // Set while the dispatch has no work group: "no work group runs: ..."; nothing is timed.
    std::string noWorkGroups;
    // The reference's own passes per load over the kernel's loads; above the fewest it could
    // take it is not conflict-free at these sizes.
    double referencePasses = 1.0;
    double referenceFewestPasses = 1.0;
    // False for the buffer kernels' references, which read no shared memory.
    bool referenceReadsShared = true;
    bool referenceConflictFree() const {
        return !referenceReadsShared || referencePasses <= referenceFewestPasses;
    }
    // What the cycle figure counts: "shared load" or "buffer load".
    std::string loadKind = "shared load";

    bool clockAvailable = false;
    bool clockApplies = false;

    // The finished series, oldest first.
    SeriesHistory history;

    RendererInfo renderer;
    bool softwareRenderer = false;

    // The scan under way or last run, for the chart.
    ScanState scan;
    // The outcome of the last export: the paths written or what went wrong.
    std::string exportMessage;
    bool exportFailed = false;
};

} // namespace tessel
