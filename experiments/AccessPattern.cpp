#include "experiments/AccessPattern.h"

namespace tessel {

bool& AccessPattern::broadcast() {
    static bool flag = false;
    return flag;
}

bool& AccessPattern::linear() {
    static bool flag = false;
    return flag;
}

bool& AccessPattern::consecutive() {
    static bool flag = false;
    return flag;
}

int& AccessPattern::bankCount() {
    static int banks = 16;
    return banks;
}

} // namespace tessel
