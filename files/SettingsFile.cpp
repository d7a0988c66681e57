#include "files/SettingsFile.h"

#include "experiments/IndexExpression.h"
#include "platform/OutputFile.h"
#include "shaders/ShaderSource.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <limits>
#include <optional>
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
SizeChoice sizeValue(const json& object, const char* key, std::int64_t limit) {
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
    return validatedSize(text, limit);
}

Choices fromJson(const json& object) {
    if (!object.is_object()) {
        throw std::runtime_error("not an object");
    }
    Choices c;
    const std::int32_t experiment = int32Value(object, "experiment");
    const std::int32_t slot = int32Value(object, "slot");
    c.baseIndex = int32Value(object, "baseIndex");
    c.stride = int32Value(object, "stride");
    c.sharedSize = sizeValue(object, "sharedMemorySize", maxSharedSize);
    c.localSize = sizeValue(object, "localSize", maxLocalSize);
    c.banks = int32Value(object, "banks");
    if (experiment < 0 || experiment > static_cast<std::int32_t>(Experiment::CustomAccess)) {
        throw std::runtime_error("experiment is not 0, 1, 2 or 3");
    }
    c.experiment = static_cast<Experiment>(experiment);
    const std::optional<Kernel> kernel = kernelOfSlot(slot);
    if (!kernel || kernelInfo(*kernel).experiment != c.experiment) {
        throw std::runtime_error("slot does not belong to the experiment");
    }
    c.kernel = *kernel;
    if (!isValidBankCount(c.banks)) {
        throw std::runtime_error("banks is not 16 or 32");
    }
    // Kept since the picture could be read in more than one way; files from before lack them.
    if (object.contains("palette")) {
        const json& palette = object.at("palette");
        if (palette == paletteKey(Palette::Classic)) {
            c.palette = Palette::Classic;
        } else if (palette == paletteKey(Palette::ColourBlindSafe)) {
            c.palette = Palette::ColourBlindSafe;
        } else {
            throw std::runtime_error("palette is not \"classic\" or \"colour-blind\"");
        }
    }
    if (object.contains("numbers")) {
        if (!object.at("numbers").is_boolean()) {
            throw std::runtime_error("numbers is not true or false");
        }
        c.numbers = object.at("numbers").get<bool>();
    }
    if (object.contains("width")) {
        c.width = sizeValue(object, "width", maxLocalSize);
    }
    if (object.contains("expression")) {
        if (!object.at("expression").is_string()) {
            throw std::runtime_error("expression is not a string");
        }
        c.expression = object.at("expression").get<std::string>();
    }
    // Checked against the sizes, base and stride it is built with, where it is built.
    const std::string fault = c.experiment == Experiment::CustomAccess
                                  ? c.expressionFault()
                                  : IndexExpression::parse(c.expression).error;
    if (!fault.empty()) {
        throw std::runtime_error("expression '" + c.expression + "': " + fault);
    }
    return c;
}

} // namespace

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
        loaded.choices = fromJson(json::parse(text));
    } catch (const std::exception& e) {
        loaded.choices = Choices();
        loaded.warning = "ignoring " + path + ": " + e.what() + "; starting with the defaults";
    }
    return loaded;
}

std::string settingsText(const Choices& c) {
    const json object = {{"experiment", static_cast<std::int32_t>(c.experiment)},
                         {"slot", slotOf(c.kernel)},
                         {"baseIndex", c.baseIndex},
                         {"stride", c.stride},
                         {"sharedMemorySize", c.sharedSize.text},
                         {"localSize", c.localSize.text},
                         {"banks", c.banks},
                         {"palette", paletteKey(c.palette)},
                         {"numbers", c.numbers},
                         {"expression", c.expression},
                         {"width", c.width.text}};
    return object.dump(2) + "\n";
}

std::string saveSettings(const std::string& path, const Choices& settings) {
    // Written beside the old file and renamed over it, so a failed write leaves the old one.
    return replaceFileAtomically(path, settingsText(settings));
}

} // namespace tessel
