#pragma once

#include "experiments/Choices.h"
#include "measure/RatioEstimate.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessel {

// What a scan in the window varies.
enum class ScanVariable { Stride, Base, Width };
// "stride", "base", "width".
const char* scanVariableName(ScanVariable variable);

// The choices with the variable at that value; a width is taken as typed and validated.
Choices withScanValue(Choices choices, ScanVariable variable, std::int32_t value);

// A scan as the settings window asks for it: the variable and its values as typed, from, to and
// a step (a number, or "x2" for powers of two).
struct ScanRequest {
    ScanVariable variable = ScanVariable::Stride;
    std::string from;
    std::string to;
    std::string step;
};

// One value of a scan: what the model predicts at once, and the ratio to the reference as its
// measurement stands.
struct ScanPoint {
    std::int32_t value = 0;
    // The model's figures, once worked out.
    bool modelled = false;
    int degree = 0;
    double meanPasses = 0.0;
    RatioEstimate ratio;
    int runs = 0;
    // Its measurement has ended: its answer stands, or its runs ran out.
    bool done = false;
};

// A scan's values as the chart and the export see them.
struct ScanState {
    ScanVariable variable = ScanVariable::Stride;
    std::vector<ScanPoint> points;
    // The value being measured, none once the scan has ended.
    std::optional<std::size_t> current;
};

} // namespace tessel
