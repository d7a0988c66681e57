#include "measure/Scan.h"

namespace tessel {

const char* scanVariableName(ScanVariable variable) {
    switch (variable) {
    case ScanVariable::Base:
        return "base";
    case ScanVariable::Width:
        return "width";
    case ScanVariable::Stride:
        break;
    }
    return "stride";
}

Choices withScanValue(Choices choices, ScanVariable variable, std::int32_t value) {
    switch (variable) {
    case ScanVariable::Base:
        choices.baseIndex = value;
        break;
    case ScanVariable::Width:
        choices.width = validatedSize(std::to_string(value), maxLocalSize);
        break;
    case ScanVariable::Stride:
        choices.stride = value;
        break;
    }
    return choices;
}

} // namespace tessel
