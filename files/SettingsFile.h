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
    // One line for the console when the file was there but unusable; empty otherwise.
    std::string warning;
};

// A missing or empty file gives the defaults quietly; a corrupt one (not JSON, a value of the
// wrong type or out of range, a slot that does not belong to the experiment, a size that
// validation would change), a file too large or unreadable give the defaults and a warning.
LoadedSettings loadSettings(const std::string& path);
// The same for a file's text; path only names it in the warning.
LoadedSettings parseSettings(const std::string& text, const std::string& path);
std::string settingsText(const Choices& settings);
// Returns an error message, empty on success.
std::string saveSettings(const std::string& path, const Choices& settings);

} // namespace tessel
