#include "experiments/Choices.h"

#include "experiments/IndexExpression.h"
#include "platform/PrintableText.h"

#include <algorithm>
#include <cctype>
#include <tuple>

namespace tessel {
namespace {

std::string leadingDigits(const std::string& text) {
    const auto end = std::find_if(text.begin(), text.end(), [](char c) {
        return !std::isdigit(static_cast<unsigned char>(c));
    });
    return std::string(text.begin(), end);
}

} // namespace

std::int64_t decimalValue(const std::string& text) {
    constexpr std::int64_t saturation = 1'000'000'000;
    std::int64_t value = 0;
    for (const char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            break;
        }
        value = std::min(value * 10 + (c - '0'), saturation);
    }
    return value;
}

SizeChoice validatedSize(const std::string& typed, std::int64_t limit) {
    std::string text = leadingDigits(typed);
    if (decimalValue(text) == 0) {
        text = "16";
    }
    if (decimalValue(text) > limit) {
        text = std::to_string(limit);
    }
    return {text, static_cast<std::uint32_t>(decimalValue(text))};
}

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

KernelParameters Choices::parameters() const {
    KernelParameters p;
    p.baseIndex = baseIndex;
    p.stride = stride;
    p.sharedSize = sharedSize.value;
    p.localSize = localSize.value;
    p.expression = IndexExpression::canonicalOf(expression);
    p.width = width.value;
    p.elementBits = elementBits;
    p.access = access;
    return p;
}

std::string Choices::expressionFault() const {
    const IndexExpression::Parse parsed = IndexExpression::parse(expression);
    if (!parsed.expression) {
        return parsed.error;
    }
    return parsed.expression->firstLaneFault(localSize.value, static_cast<std::uint32_t>(baseIndex),
                                             static_cast<std::uint32_t>(stride), width.value);
}

std::string Choices::blockingFault() const {
    const IndexExpression::Parse parsed = IndexExpression::parse(expression);
    if (!parsed.expression) {
        return "the custom index '" + printable(expression) + "' does not parse: " + parsed.error;
    }
    if (experiment != Experiment::CustomAccess) {
        return "";
    }
    KernelParameters shaped;
    shaped.sharedSize = sharedSize.value;
    shaped.elementBits = elementBits;
    shaped.access = access;
    if (const std::string fault = elementFault(shaped); !fault.empty()) {
        return "the custom kernels' " + std::to_string(elementBits) + "-bit " +
               accessKindName(access) + "s fail: " + fault +
               "; change the element, the access or the shared size";
    }
    const std::string fault = expressionFault();
    if (fault.empty()) {
        return "";
    }
    return "the custom index '" + printable(expression) + "' fails at base " +
           std::to_string(baseIndex) + ", stride " + std::to_string(stride) + ", width " +
           width.text + ", local size " + localSize.text + ": " + fault +
           "; change one of these, or type another index";
}

std::uint32_t Choices::workGroups() const {
    return localSize.value == 0 ? 0 : sharedSize.value / localSize.value;
}

bool Choices::measuresOtherThan(const Choices& o) const {
    return patternChoice() != o.patternChoice();
}

const char* paletteKey(Palette palette) {
    return palette == Palette::ColourBlindSafe ? "colour-blind" : "classic";
}

const char* themeKey(Theme theme) {
    return theme == Theme::Light ? "light" : "dark";
}

PatternChoice Choices::patternChoice() const {
    return *this;
}

Choices Choices::withPattern(const PatternChoice& p) const {
    Choices c = *this;
    static_cast<PatternChoice&>(c) = p;
    return c;
}

bool Choices::operator==(const Choices& o) const {
    return !measuresOtherThan(o) && shownLoad == o.shownLoad && shownPhase == o.shownPhase &&
           shownWave == o.shownWave && paused == o.paused && palette == o.palette &&
           numbers == o.numbers && theme == o.theme && pinnedA == o.pinnedA &&
           recentShaders == o.recentShaders && timingInPictures == o.timingInPictures &&
           exportScale == o.exportScale && openSections == o.openSections;
}

Choices Choices::withRecentShader(const std::string& path) const {
    Choices next = *this;
    next.recentShaders.erase(
        std::remove(next.recentShaders.begin(), next.recentShaders.end(), path),
        next.recentShaders.end());
    next.recentShaders.insert(next.recentShaders.begin(), path);
    if (next.recentShaders.size() > maxRecentShaders) {
        next.recentShaders.resize(maxRecentShaders);
    }
    return next;
}

} // namespace tessel
