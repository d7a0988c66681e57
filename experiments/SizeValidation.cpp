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

std::string sizeCorrectionNote(const std::string& typed, const std::string& committed,
                               std::int64_t limit) {
    const std::string text = typed.substr(0, typed.find('\0'));
    if (text == committed) {
        return "";
    }
    const std::string digits = leadingDigits(text);
    if (digits.empty()) {
        return "not a number: " + committed;
    }
    if (decimalValue(digits) == 0) {
        return "zero is no size: " + committed;
    }
    if (decimalValue(digits) > limit) {
        return "at most " + std::to_string(limit);
    }
    return "digits only: " + committed;
}

void KernelSet::validateSizes() {
    setSharedMemorySize(leadingDigits(sharedMemorySize()));
    setLocalSize(leadingDigits(localSize()));
    applyRules(sharedMemorySize(), 4096, setSharedMemorySize);
    applyRules(localSize(), 1024, setLocalSize);
}

} // namespace tessel
