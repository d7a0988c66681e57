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
    // False for a refused file that could not be set aside: it is never written over.
    bool replaceable = true;
};

// A missing or empty file gives the defaults quietly. A key that is refused (a value of the wrong
// type or out of range, a slot that does not belong to the experiment, a size that validation
// would change, an index that does not parse or fails with the file's values) keeps its default
// alone, and the warning names it. A file that cannot be read or parsed (too large, unreadable,
// not JSON) gives the defaults and is moved aside to PATH.rejected (PATH.rejected.2 and on where
// earlier ones are kept), which the warning says, so that saving cannot replace it unseen; one
// that cannot be moved is left as it is and marked not replaceable.
LoadedSettings loadSettings(const std::string& path);
// The same for a file's text, without moving anything; path only names it in the warning.
LoadedSettings parseSettings(const std::string& text, const std::string& path);
std::string settingsText(const Choices& settings);
// Returns an error message, empty on success.
std::string saveSettings(const std::string& path, const Choices& settings);

// Keeps the settings file in step with the choices as they change, so that a crash or a lost
// display costs none of them: each call writes the choices (atomically) where they differ from
// what it last wrote. Never writes over a refused file that could not be set aside.
class SettingsKeeper {
public:
    SettingsKeeper(std::string path, const LoadedSettings& loaded);
    // A failed write's message, the first time it is met; "" otherwise.
    std::string keep(const Choices& choices);
    bool writes() const { return replaceable; }

private:
    std::string path;
    bool replaceable;
    std::string written;
    std::string lastError;
};

} // namespace tessel
