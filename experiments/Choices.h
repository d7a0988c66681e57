#pragma once

#include "experiments/KernelAccess.h"
#include "experiments/KernelTable.h"
#include "experiments/Pattern.h"
#include "experiments/PictureStyle.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessel {

// The largest sizes the kernels are built with, in words and invocations.
inline constexpr std::int64_t maxSharedSize = 4096;
inline constexpr std::int64_t maxLocalSize = 1024;

// A size as its field shows it, and the number that is compiled in.
struct SizeChoice {
    // Digits only, as validation leaves them; leading zeros are kept as typed.
    std::string text;
    std::uint32_t value = 0;

    bool operator==(const SizeChoice& other) const {
        return text == other.text && value == other.value;
    }
};

// What a size field's text becomes: cut at its first non-digit, empty or zero replaced by 16,
// clamped to limit.
SizeChoice validatedSize(const std::string& typed, std::int64_t limit);

// A pattern as the user chose it: the choices a series measures. The choices are one of these
// and more, so that a pattern can be pinned and compared with the one being changed.
struct PatternChoice {
    Experiment experiment = Experiment::NBodyProblem;
    Kernel kernel = Kernel::NBodyGeneralized;
    std::int32_t baseIndex = 0;
    std::int32_t stride = 1;
    SizeChoice sharedSize{"4096", 4096};
    SizeChoice localSize{"64", 64};
    // 16 or 32 banks of 4-byte words; a request's lanes are the wave's, as many as banks by
    // default.
    int banks = 16;
    static constexpr const char* defaultExpression = "x * 32 + y";
    // The custom kernels' index as the user typed it; always one that parses, and, while
    // "Custom access" is chosen, has a value for every thread with these choices (see
    // blockingFault). Kept while another experiment is chosen, whatever base and stride become.
    std::string expression = defaultExpression;
    // Row width of the custom kernels' 2-D block: x = tid % width, y = tid / width.
    SizeChoice width{"32", 32};
    // The custom kernels' element (32, 64 or 128 bits) and what they do with it; atomics take
    // 32 bits.
    int elementBits = 32;
    AccessKind access = AccessKind::Load;
    // The lanes of one request: 16, 32 or 64, or 0 for as many as banks.
    int wave = 0;

    bool operator==(const PatternChoice& o) const {
        return experiment == o.experiment && kernel == o.kernel && baseIndex == o.baseIndex &&
               stride == o.stride && sharedSize == o.sharedSize && localSize == o.localSize &&
               banks == o.banks && expression == o.expression && width == o.width &&
               elementBits == o.elementBits && access == o.access && wave == o.wave;
    }
    bool operator!=(const PatternChoice& o) const { return !(*this == o); }
};

// What the user chose, in one value: the application owns it, the settings window edits a copy
// and the settings file keeps it.
struct Choices : PatternChoice {
    // The load the picture shows, counted from 0; past the kernel's last it shows the last.
    std::size_t shownLoad = 0;
    // The phase of the load the picture shows, where a request takes more than one.
    std::size_t shownPhase = 0;
    // The wave of work group 0 the picture shows, the worst when none is picked.
    std::optional<std::size_t> shownWave;
    // Measuring stopped by the user; not kept from one start to the next.
    bool paused = false;
    Palette palette = Palette::Classic;
    Theme theme = Theme::Dark;
    // The boxes show the word a thread reads and the words a bank serves.
    bool numbers = false;
    // The exported pictures carry the timing's answer line; without, they show the model alone.
    bool timingInPictures = false;
    // Shift+F12 renders the picture at this many times the window's scale: 1, 2 or 3.
    int exportScale = 2;
    static bool isValidExportScale(int scale) { return scale >= 1 && scale <= 3; }
    // The settings window's sections the user left open, opened so again at the next start.
    struct OpenSections {
        bool customIndex = false;
        bool compareAndScan = false;
        bool display = false;
        bool operator==(const OpenSections& o) const {
            return customIndex == o.customIndex && compareAndScan == o.compareAndScan &&
                   display == o.display;
        }
        // Each section as the settings window heads it and the settings file names it.
        struct Named {
            const char* name;
            bool OpenSections::*open;
        };
        static constexpr std::array<Named, 3> named() {
            return {{{"custom index", &OpenSections::customIndex},
                     {"compare and scan", &OpenSections::compareAndScan},
                     {"display", &OpenSections::display}}};
        }
    };
    OpenSections openSections;

    // The pattern pinned as A, which the chosen one, B, is compared with; none when nothing is
    // pinned. Kept from one start to the next.
    std::optional<PatternChoice> pinnedA;
    // The user's own shaders opened last, the latest first, at most maxRecentShaders.
    std::vector<std::string> recentShaders;
    static constexpr std::size_t maxRecentShaders = 5;
    // These choices with the shader put first among the recent ones.
    Choices withRecentShader(const std::string& path) const;

    // The measured part of these choices, and these choices with another pattern's.
    PatternChoice patternChoice() const;
    Choices withPattern(const PatternChoice& p) const;

    // The values compiled into the kernels, the expression in its canonical form. Throws
    // std::invalid_argument for an expression that does not parse.
    KernelParameters parameters() const;
    // Why the expression cannot be built with these choices: its parse error ("column 7:
    // unknown name 'tidx'") or the first thread of the work group without a value ("thread 0
    // divides by zero"); empty when it can.
    std::string expressionFault() const;
    // What keeps these choices from being built: an expression that does not parse, or, while
    // "Custom access" is chosen, its first thread without a value, or an element that cannot be
    // accessed so, with what to change; empty when they can be built.
    std::string blockingFault() const;
    // The chosen kernel with the values compiled into it and the banks.
    Pattern pattern() const { return {kernel, parameters(), banks, wave}; }
    // Shared-memory size divided by local size, remainder dropped: 0 when the local size is
    // larger.
    std::uint32_t workGroups() const;

    bool operator==(const Choices& other) const;
    // Whether the two differ in more than how the picture looks and the pause: a new series is
    // then measured.
    bool measuresOtherThan(const Choices& other) const;
    bool operator!=(const Choices& other) const { return !(*this == other); }
};

inline bool isValidBankCount(int banks) {
    return banks == 16 || banks == 32;
}

// What the user should be told when validation changed a typed size, e.g. "at most 1024" or
// "not a number: 16"; empty when the typed text stands. typed is the field's text as confirmed
// (NULs after it are ignored), committed what validation left, limit 4096 or 1024.
std::string sizeCorrectionNote(const std::string& typed, const std::string& committed,
                               std::int64_t limit);

// The decimal value of a text of digits, saturated far above any valid size so that long
// texts cannot overflow.
std::int64_t decimalValue(const std::string& text);

} // namespace tessel
