#include "FuzzCheck.h"
#include "app/SettingsFile.h"

#include <cstdint>
#include <string>

// Whatever the settings file holds, the program starts with choices it can use: a valid
// experiment and slot, sizes that validation leaves as they are, 16 or 32 banks. A file taken
// without a warning writes back to the same choices.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const tessel::LoadedSettings loaded = tessel::parseSettings(text, "settings.json");
    const tessel::SavedSettings& s = loaded.settings;
    FUZZ_CHECK(s.experiment >= 0 && s.experiment <= 2);
    FUZZ_CHECK(s.slot / 2 == s.experiment && s.slot >= 0);
    FUZZ_CHECK(s.banks == 16 || s.banks == 32);
    FUZZ_CHECK(!s.sharedSize.empty() && s.sharedSize.size() <= 4);
    FUZZ_CHECK(std::stoi(s.sharedSize) >= 1 && std::stoi(s.sharedSize) <= 4096);
    FUZZ_CHECK(std::stoi(s.localSize) >= 1 && std::stoi(s.localSize) <= 1024);
    FUZZ_CHECK(loaded.warning.find('\n') == std::string::npos);
    if (loaded.warning.empty()) {
        const tessel::LoadedSettings again =
            tessel::parseSettings(tessel::settingsText(s), "settings.json");
        FUZZ_CHECK(again.warning.empty() && again.settings == s);
    }
    return 0;
}
