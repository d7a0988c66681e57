#include "FuzzCheck.h"
#include "files/SettingsFile.h"

#include <cstdint>
#include <string>

// Whatever the settings file holds, the program starts with choices it can use: a valid
// experiment and slot, sizes that validation leaves as they are, 16 or 32 banks. A file taken
// without a warning writes back to the same choices.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const tessel::LoadedSettings loaded = tessel::parseSettings(text, "settings.json");
    const tessel::Choices& s = loaded.choices;
    FUZZ_CHECK(tessel::kernelInfo(s.kernel).experiment == s.experiment);
    FUZZ_CHECK(s.banks == 16 || s.banks == 32);
    FUZZ_CHECK(!s.sharedSize.text.empty() && s.sharedSize.text.size() <= 4);
    FUZZ_CHECK(s.sharedSize.value >= 1 && s.sharedSize.value <= 4096);
    FUZZ_CHECK(s.localSize.value >= 1 && s.localSize.value <= 1024);
    FUZZ_CHECK(tessel::validatedSize(s.sharedSize.text, 4096) == s.sharedSize);
    FUZZ_CHECK(loaded.warning.find('\n') == std::string::npos);
    if (loaded.warning.empty()) {
        const tessel::LoadedSettings again =
            tessel::parseSettings(tessel::settingsText(s), "settings.json");
        FUZZ_CHECK(again.warning.empty() && again.choices == s);
    }
    return 0;
}
