#include "app/SettingsFile.h"

#include "platform/OutputFile.h"
#include "shaders/ShaderSource.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <limits>
#include <stdexcept>

namespace tessel {
namespace {

using nlohmann::json;

std::int32_t int32Value(const json& object, const char* key) {
    const json& value = object.at(key);
    if (!value.is_number_integer()) {
        throw std::runtime_error(std::string(key) + " is not an integer");
    }
    // An unsigned JSON integer past INT64_MAX would wrap to a negative int64 and pass the check.
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() >
            static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        throw std::runtime_error(std::string(key) + " is outside the int32 range");
    }
    const auto wide = value.get<std::int64_t>();
    if (wide < std::numeric_limits<std::int32_t>::min() ||
        wide > std::numeric_limits<std::int32_t>::max()) {
        throw std::runtime_error(std::string(key) + " is outside the int32 range");
    }
    return static_cast<std::int32_t>(wide);
}

// The size texts are kept as typed; only texts that validation would leave as they are count.
std::string sizeValue(const json& object, const char* key, int limit) {
    const json& value = object.at(key);
    if (!value.is_string()) {
        throw std::runtime_error(std::string(key) + " is not a string");
    }
    const auto text = value.get<std::string>();
    const bool digits = !text.empty() && text.size() <= 4 &&
                        text.find_first_not_of("0123456789") == std::string::npos;
    if (!digits || std::stoi(text) < 1 || std::stoi(text) > limit) {
        throw std::runtime_error(std::string(key) + " is not a size from 1 to " +
                                 std::to_string(limit));
    }
    return text;
}

SavedSettings fromJson(const json& object) {
    if (!object.is_object()) {
        throw std::runtime_error("not an object");
    }
    SavedSettings s;
    s.experiment = int32Value(object, "experiment");
    s.slot = int32Value(object, "slot");
    s.baseIndex = int32Value(object, "baseIndex");
    s.stride = int32Value(object, "stride");
    s.sharedSize = sizeValue(object, "sharedMemorySize", 4096);
    s.localSize = sizeValue(object, "localSize", 1024);
    s.banks = int32Value(object, "banks");
    if (s.experiment < 0 || s.experiment > 2) {
        throw std::runtime_error("experiment is not 0, 1 or 2");
    }
    // Each experiment owns two slots: 0 and 1, 2 and 3, 4 and 5.
    if (s.slot / 2 != s.experiment || s.slot < 0) {
        throw std::runtime_error("slot does not belong to the experiment");
    }
    if (s.banks != 16 && s.banks != 32) {
        throw std::runtime_error("banks is not 16 or 32");
    }
    return s;
}

} // namespace

bool SavedSettings::operator==(const SavedSettings& o) const {
    return experiment == o.experiment && slot == o.slot && baseIndex == o.baseIndex &&
           stride == o.stride && sharedSize == o.sharedSize && localSize == o.localSize &&
           banks == o.banks;
}

LoadedSettings loadSettings(const std::string& path) {
    std::error_code missing;
    if (!std::filesystem::exists(path, missing)) {
        return {};
    }
    try {
        return parseSettings(readFileBounded(path), path);
    } catch (const std::exception& e) {
        LoadedSettings loaded;
        loaded.warning = "ignoring " + path + ": " + e.what() + "; starting with the defaults";
        return loaded;
    }
}

LoadedSettings parseSettings(const std::string& text, const std::string& path) {
    LoadedSettings loaded;
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
        return loaded;
    }
    try {
        loaded.settings = fromJson(json::parse(text));
    } catch (const std::exception& e) {
        loaded.settings = SavedSettings();
        loaded.warning = "ignoring " + path + ": " + e.what() + "; starting with the defaults";
    }
    return loaded;
}

std::string settingsText(const SavedSettings& s) {
    const json object = {{"experiment", s.experiment},
                         {"slot", s.slot},
                         {"baseIndex", s.baseIndex},
                         {"stride", s.stride},
                         {"sharedMemorySize", s.sharedSize},
                         {"localSize", s.localSize},
                         {"banks", s.banks}};
    return object.dump(2) + "\n";
}

std::string saveSettings(const std::string& path, const SavedSettings& settings) {
    // Written beside the old file and renamed over it, so a failed write leaves the old one.
    return replaceFileAtomically(path, settingsText(settings));
}

} // namespace tessel
