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

} // namespace tessel
