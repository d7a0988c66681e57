#pragma once

#include "experiments/Choices.h"

#include <string>

namespace tessel {

// In the working directory, beside the GUI's imgui.ini.
constexpr const char* settingsFileName = "bank-conflicts-settings.json";

// The choices kept from one start to the next: the experiment and the kernel's slot as numbers,
// the sizes as their fields show them.
struct LoadedSettings {
    Choices choices;
    // One line for the console when the file, or some of its keys, could not be used; empty
    // otherwise.
    std::string warning;
    // The whole file was refused (unreadable, not JSON, not an object), and why.
    bool rejected = false;
    std::string reason;
};

// A missing or empty file gives the defaults quietly. A key that is refused (a value of the wrong
// type or out of range, a slot that does not belong to the experiment, a size that validation
// would change, an index that does not parse or fails with the file's values) keeps its default
// alone, and the warning names it. A file that cannot be read or parsed (too large, unreadable,
// not JSON) gives the defaults and is moved aside to PATH.rejected, which the warning says, so
// that saving at the close cannot replace it unseen.
LoadedSettings loadSettings(const std::string& path);
// The same for a file's text, without moving anything; path only names it in the warning.
LoadedSettings parseSettings(const std::string& text, const std::string& path);
std::string settingsText(const Choices& settings);
// Returns an error message, empty on success.
std::string saveSettings(const std::string& path, const Choices& settings);

} // namespace tessel
