#pragma once

#include "app/SweepOptions.h"

namespace tessel {

// The headless mode: a hidden window for the GL context, then for every combination of kernel,
// base and stride the kernel and its conflict-free reference are compiled and timed in pairs by
// the window's timing engine, every word the kernel reads is recorded and held against the model,
// and one row is written to standard output and the files. Returns the exit code: 0, 1 after an
// "ERR: " report, 3 when a recorded word differed from the model's, 130 when interrupted (the
// rows so far are in the files).
// cost, when given, receives the time the sweep spent compiling (wall clock), the sum of its
// timed dispatches (GPU time) and the wall time of its recording and clock runs, for the
// benchmark to hold its total against.
struct SweepCost {
    double compileMs = 0.0;
    double dispatchMs = 0.0;
    // Wall time of the recording and clock runs, the driver's code generation for them included.
    double probeMs = 0.0;
};
int runSweep(const SweepOptions& options, SweepCost* cost = nullptr);

} // namespace tessel
