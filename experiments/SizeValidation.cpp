#include "experiments/KernelSet.h"

#include <algorithm>
#include <cctype>

namespace tessel {
namespace {

std::string leadingDigits(const std::string& text) {
    const auto end = std::find_if(text.begin(), text.end(), [](char c) {
        return !std::isdigit(static_cast<unsigned char>(c));
    });
    return std::string(text.begin(), end);
}

// text refers to the stored text itself, so every rule reads what the previous one left.
void applyRules(const std::string& text, std::int64_t limit, void (*set)(std::string)) {
    if (text.empty()) {
        set("0");
    }
    if (decimalValue(text) == 0) {
        set("16");
    }
    if (decimalValue(text) > limit) {
        set(std::to_string(limit));
    }
}

} // namespace

void KernelSet::validateSizes() {
    setSharedMemorySize(leadingDigits(sharedMemorySize()));
    setLocalSize(leadingDigits(localSize()));
    applyRules(sharedMemorySize(), 4096, setSharedMemorySize);
    applyRules(localSize(), 1024, setLocalSize);
}

} // namespace tessel
