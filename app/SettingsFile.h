#pragma once

#include <cstdint>
#include <string>

namespace tessel {

// The choices kept from one start to the next.
struct SavedSettings {
    // 0 reduce operation, 1 N-Body Problem, 2 Buffer only.
    std::int32_t experiment = 1;
    std::int32_t slot = 2;
    std::int32_t baseIndex = 0;
    std::int32_t stride = 1;
    std::string sharedSize = "4096";
    std::string localSize = "64";
    int banks = 16;

    bool operator==(const SavedSettings& other) const;
};

// In the working directory, beside the GUI's imgui.ini.
constexpr const char* settingsFileName = "bank-conflicts-settings.json";

struct LoadedSettings {
    SavedSettings settings;
    // One line for the console when the file was there but unusable; empty otherwise.
    std::string warning;
};

// A missing or empty file gives the defaults quietly; a corrupt one (not JSON, a value of the
// wrong type or out of range, a slot that does not belong to the experiment, a size that
// validation would change), a file too large or unreadable give the defaults and a warning.
LoadedSettings loadSettings(const std::string& path);
// The same for a file's text; path only names it in the warning.
LoadedSettings parseSettings(const std::string& text, const std::string& path);
std::string settingsText(const SavedSettings& settings);
// Returns an error message, empty on success.
std::string saveSettings(const std::string& path, const SavedSettings& settings);

} // namespace tessel
