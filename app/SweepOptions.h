#pragma once

#include "app/InspectOptions.h"
#include "experiments/Choices.h"
#include "experiments/ValueRange.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessel {

struct SweepOptions {
    // The kernels to time, in the order given (without repeats), or the table's order.
    std::vector<Kernel> kernels;
    IntRange base{0, 0, 1, 1, {}};
    IntRange stride{1, 1, 1, 1, {}};
    std::uint32_t sharedSize = static_cast<std::uint32_t>(maxSharedSize);
    std::uint32_t localSize = 64;
    int banks = 16;
    // Pairs of dispatches a row times at most; with a precision it ends once the ratio's 95 %
    // interval lies within +- precision of the ratio, after minRuns at least. 0 keeps runs.
    int runs = 200;
    double precision = 0.02;
    int minRuns = 10;
    // The custom kernels' index as typed; empty when the sweep times the other kernels.
    std::string expression;
    IntRange width{32, 32, 1, 1, {}};
    // The custom kernels' element and access kind, and the lanes of a request (0: as many as
    // banks).
    int elementBits = 32;
    AccessKind access = AccessKind::Load;
    int wave = 0;
    // "-" writes the CSV to standard output in place of the table.
    std::string csvPath;
    std::string jsonPath;
    // --shader-dir as given, empty when not: the folder is looked up when the sweep starts.
    std::string shaderFolder;
    // Rows from the model alone: no window, no GL, no timing or recording.
    bool modelOnly = false;
};

// The values a row of the sweep compiles into its kernel, the expression in its canonical form.
KernelParameters sweepParameters(const SweepOptions& options, std::int32_t base,
                                 std::int32_t stride, std::uint32_t width = 32);

// What the command line asks for.
struct Command {
    enum class Mode { Window, Sweep, Inspect, Help, Version, UsageError };
    Mode mode = Mode::Window;
    SweepOptions sweep;
    InspectCommand inspect;
    // The shader the window opens on, and how it runs; no path for none.
    InspectCommand windowShader;
    // --shader-dir as given, for the window; empty when not given.
    std::string shaderFolder;
    // The help text, the version line or the one-line usage error.
    std::string text;
};

// The most combinations one sweep may have.
constexpr std::int64_t maxCombinations = 100000;

// Parses the arguments (without the program name) with CLI11. Every argument is checked here,
// before any GL work: an unknown option, a bad range, a size outside the accepted range, an
// unknown kernel name or an index expression that does not parse or leaves a thread without a
// value at some base and stride give a UsageError naming the argument.
Command parseCommandLine(const std::vector<std::string>& arguments);

// 0 for a complete sweep that agreed with the model; 3 when a recorded word or degree
// differed from the model's; 130 when interrupted (the rows so far are written), which wins.
int sweepExitCode(bool disagreement, bool interrupted);

} // namespace tessel
