#pragma once

#include "app/Measurements.h"
#include "app/RunStatistics.h"
#include "experiments/KernelSet.h"
#include "platform/SizeSource.h"

#include <array>
#include <cstdint>

namespace tessel {

// The left-hand panel: experiment and access pattern, the generalized expression's parameters,
// the timings, and the two sizes compiled into the kernels. Its state lives for the whole run.
class SettingsWindow {
public:
    enum Experiment : std::int32_t { ReduceOperation = 0, NBodyProblem = 1, BufferOnly = 2 };

    // The window's content, drawn between Begin and End of "SettingsWindow".
    static void draw(const SizeSource& size, KernelSet& kernels, RunStatistics& statistics,
                     Measurements& measurements);
    // The pattern in words, "N-Body Problem: Generalized", for a slot.
    static const char* patternName(int slot);

    static std::int32_t& experiment();

private:
    static void measurementSection(Measurements& measurements);
    // Edit buffer of a size field: four characters and a terminating NUL.
    using SizeBuffer = std::array<char, 5>;
    static void sizeField(const char* label, SizeBuffer& buffer, bool& initialised,
                          std::string& (*text)(), const SizeSource& size, KernelSet& kernels,
                          RunStatistics& statistics);
};

} // namespace tessel
