#include "files/SettingsFile.h"

#include "experiments/IndexExpression.h"
#include "files/PathJson.h"
#include "platform/OutputFile.h"
#include "platform/PrintableText.h"
#include "shaders/ShaderSource.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>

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

// Reads every key on its own: a key that is missing where the program always writes it, or that
// is refused, keeps its default and is named with the reason in `refused`.
// Deeper than any file the program writes (a pinned pattern in the choices, each an object of
// plain values): a deeper one is refused whole before it is read.
constexpr int deepestNesting = 4;

// A pinned pattern is read without a pinned pattern of its own: the program never writes one.
Choices fromJson(const json& object, std::vector<std::string>& refused, bool pinned = false) {
    if (!object.is_object()) {
        throw std::runtime_error("not an object");
    }
    Choices c;
    const auto read = [&](const char* key, bool optional, const std::function<void()>& apply) {
        if (optional && !object.contains(key)) {
            return;
        }
        try {
            apply();
        } catch (const std::exception& e) {
            refused.emplace_back(e.what());
        }
    };
    // The experiment and the kernel's slot name one choice together.
    read("experiment", false, [&] {
        const std::int32_t experiment = int32Value(object, "experiment");
        const std::int32_t slot = int32Value(object, "slot");
        if (experiment < 0 || experiment > static_cast<std::int32_t>(Experiment::CustomAccess)) {
            throw std::runtime_error("experiment is not 0, 1, 2 or 3");
        }
        const std::optional<Kernel> kernel = kernelOfSlot(slot);
        if (!kernel || kernelInfo(*kernel).experiment != static_cast<Experiment>(experiment)) {
            throw std::runtime_error("slot does not belong to the experiment");
        }
        c.experiment = static_cast<Experiment>(experiment);
        c.kernel = *kernel;
    });
    read("baseIndex", false, [&] { c.baseIndex = int32Value(object, "baseIndex"); });
    read("stride", false, [&] { c.stride = int32Value(object, "stride"); });
    read("sharedMemorySize", false,
         [&] { c.sharedSize = sizeValue(object, "sharedMemorySize", maxSharedSize); });
    read("localSize", false, [&] { c.localSize = sizeValue(object, "localSize", maxLocalSize); });
    read("banks", false, [&] {
        const std::int32_t banks = int32Value(object, "banks");
        if (!isValidBankCount(banks)) {
            throw std::runtime_error("banks is not 16 or 32");
        }
        c.banks = banks;
    });
    // Kept since the picture could be read in more than one way; files from before lack them.
    read("palette", true, [&] {
        const json& palette = object.at("palette");
        if (palette == paletteKey(Palette::Classic)) {
            c.palette = Palette::Classic;
        } else if (palette == paletteKey(Palette::ColourBlindSafe)) {
            c.palette = Palette::ColourBlindSafe;
        } else {
            throw std::runtime_error("palette is not \"classic\" or \"colour-blind\"");
        }
    });
    read("theme", true, [&] {
        const json& theme = object.at("theme");
        if (theme == themeKey(Theme::Dark)) {
            c.theme = Theme::Dark;
        } else if (theme == themeKey(Theme::Light)) {
            c.theme = Theme::Light;
        } else {
            throw std::runtime_error("theme is not \"dark\" or \"light\"");
        }
    });
    read("numbers", true, [&] {
        if (!object.at("numbers").is_boolean()) {
            throw std::runtime_error("numbers is not true or false");
        }
        c.numbers = object.at("numbers").get<bool>();
    });
    read("width", true, [&] { c.width = sizeValue(object, "width", maxLocalSize); });
    read("timingInPictures", true, [&] {
        if (!object.at("timingInPictures").is_boolean()) {
            throw std::runtime_error("timingInPictures is not true or false");
        }
        c.timingInPictures = object.at("timingInPictures").get<bool>();
    });
    read("exportScale", true, [&] {
        const std::int32_t scale = int32Value(object, "exportScale");
        if (!Choices::isValidExportScale(scale)) {
            throw std::runtime_error("exportScale is not 1, 2 or 3");
        }
        c.exportScale = scale;
    });
    read("openSections", true, [&] {
        const json& open = object.at("openSections");
        if (!open.is_array()) {
            throw std::runtime_error("openSections is not a list of section names");
        }
        Choices::OpenSections sections;
        for (const json& name : open) {
            const auto named = Choices::OpenSections::named();
            const auto found = std::find_if(named.begin(), named.end(),
                                            [&](const auto& n) { return name == n.name; });
            if (found == named.end()) {
                throw std::runtime_error(
                    "openSections names a section other than \"custom index\", \"compare and "
                    "scan\" or \"display\"");
            }
            sections.*(found->open) = true;
        }
        c.openSections = sections;
    });
    read("recentShaders", true, [&] {
        const json& recent = object.at("recentShaders");
        if (!recent.is_array()) {
            throw std::runtime_error("recentShaders is not a list of paths");
        }
        c.recentShaders.clear();
        // A path in either of its forms, at most 4 KiB, with no control character; any other
        // entry is dropped and said, the rest kept.
        std::size_t dropped = 0;
        for (const json& entry : recent) {
            const std::optional<std::string> path = pathFromJson(entry);
            const bool usable = path && !path->empty() && path->size() <= 4096 &&
                                std::none_of(path->begin(), path->end(), [](char ch) {
                                    return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F;
                                });
            if (!usable) {
                ++dropped;
            } else if (c.recentShaders.size() < Choices::maxRecentShaders) {
                c.recentShaders.push_back(*path);
            }
        }
        if (dropped > 0) {
            throw std::runtime_error("recentShaders: dropped " + std::to_string(dropped) +
                                     (dropped == 1 ? " entry that is not a path"
                                                   : " entries that are not paths"));
        }
    });
    read("expression", true, [&] {
        if (!object.at("expression").is_string()) {
            throw std::runtime_error("expression is not a string");
        }
        Choices with = c;
        with.expression = object.at("expression").get<std::string>();
        // Checked against the sizes, base and stride it is built with, where it is built.
        const std::string fault = with.experiment == Experiment::CustomAccess
                                      ? with.expressionFault()
                                      : IndexExpression::parse(with.expression).error;
        if (!fault.empty()) {
            throw std::runtime_error("expression '" + printable(with.expression) + "': " + fault);
        }
        c.expression = with.expression;
    });
    // The shape of the custom kernels' accesses and the wave; files from before lack them.
    read("element", true, [&] {
        const std::int32_t bits = int32Value(object, "element");
        if (!isValidElementBits(bits)) {
            throw std::runtime_error("element is not 32, 64 or 128");
        }
        // Checked against the shared size where it is built, as the index is.
        if (c.experiment == Experiment::CustomAccess && c.sharedSize.value < bits / 32u) {
            throw std::runtime_error("element " + std::to_string(bits) +
                                     ": the shared size holds no such element");
        }
        c.elementBits = bits;
    });
    read("access", true, [&] {
        const json& value = object.at("access");
        const std::optional<AccessKind> kind =
            value.is_string() ? accessKindNamed(value.get<std::string>()) : std::nullopt;
        if (!kind) {
            throw std::runtime_error("access is not \"load\", \"store\" or \"atomic\"");
        }
        if (*kind == AccessKind::Atomic && c.elementBits != 32) {
            throw std::runtime_error("access \"atomic\" takes 32-bit elements, not " +
                                     std::to_string(c.elementBits));
        }
        c.access = *kind;
    });
    read("wave", true, [&] {
        const std::int32_t wave = int32Value(object, "wave");
        if (!isValidWave(wave)) {
            throw std::runtime_error("wave is not 0, 16, 32 or 64");
        }
        c.wave = wave;
    });
    // The pinned pattern is read as choices of its own; any key of it refused drops it whole.
    read("pinnedA", true, [&] {
        const json& pinnedObject = object.at("pinnedA");
        if (pinned) {
            throw std::runtime_error("pinnedA: a pinned pattern holds no pinnedA of its own");
        }
        if (!pinnedObject.is_object()) {
            throw std::runtime_error("pinnedA is not an object");
        }
        std::vector<std::string> inner;
        const Choices a = fromJson(pinnedObject, inner, true);
        if (!inner.empty()) {
            throw std::runtime_error("pinnedA: " + inner.front());
        }
        if (const std::string fault = a.blockingFault(); !fault.empty()) {
            throw std::runtime_error("pinnedA: " + fault);
        }
        c.pinnedA = a.patternChoice();
    });
    return c;
}

json patternJson(const Choices& c) {
    return {{"experiment", static_cast<std::int32_t>(c.experiment)},
            {"slot", slotOf(c.kernel)},
            {"baseIndex", c.baseIndex},
            {"stride", c.stride},
            {"sharedMemorySize", c.sharedSize.text},
            {"localSize", c.localSize.text},
            {"banks", c.banks},
            {"expression", c.expression},
            {"width", c.width.text},
            {"element", c.elementBits},
            {"access", accessKindName(c.access)},
            {"wave", c.wave}};
}

// A file that could not be read or parsed is moved aside, so that saving cannot replace it
// unseen: to PATH.rejected, or PATH.rejected.2 and on where an earlier one is kept, never over
// an existing name. One that cannot be moved stays where it is, and is never replaced.
LoadedSettings rejectWholeFile(const std::string& path, const std::string& reason) {
    LoadedSettings loaded;
    loaded.rejected = true;
    loaded.reason = reason;
    const std::string first = path + ".rejected";
    std::string aside = first;
    int error = 0;
    for (int number = 2; number <= 100; ++number) {
        error = ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0
                    ? 0
                    : errno;
        if (error != EEXIST) {
            break;
        }
        aside = first + "." + std::to_string(number);
    }
    loaded.replaceable = error == 0;
    loaded.warning =
        "ignoring " + path + ": " + reason + "; starting with the defaults" +
        (error != 0 ? "; it could not be kept aside as " + aside + ": " + std::strerror(error) +
                          ", so it stays as it is and the choices are not saved"
                    : "; the file is kept as " + aside);
    return loaded;
}

} // namespace

LoadedSettings loadSettings(const std::string& path) {
    std::error_code missing;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, missing))) {
        return {};
    }
    std::string text;
    try {
        text = readFileBounded(path);
    } catch (const std::exception& e) {
        return rejectWholeFile(path, e.what());
    }
    LoadedSettings loaded = parseSettings(text, path);
    if (loaded.rejected) {
        return rejectWholeFile(path, loaded.reason);
    }
    return loaded;
}

LoadedSettings parseSettings(const std::string& text, const std::string& path) {
    LoadedSettings loaded;
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
        return loaded;
    }
    std::vector<std::string> refused;
    try {
        const json::parser_callback_t bounded = [](int depth, json::parse_event_t, json&) {
            if (depth > deepestNesting) {
                throw std::runtime_error("nested deeper than " + std::to_string(deepestNesting) +
                                         " levels");
            }
            return true;
        };
        loaded.choices = fromJson(json::parse(text, bounded), refused);
    } catch (const std::exception& e) {
        loaded.choices = Choices();
        loaded.rejected = true;
        loaded.reason = e.what();
        loaded.warning = "ignoring " + path + ": " + loaded.reason + "; starting with the defaults";
        return loaded;
    }
    if (!refused.empty()) {
        std::string reasons;
        for (const std::string& reason : refused) {
            reasons += (reasons.empty() ? "" : "; ") + reason;
        }
        loaded.warning = "ignoring in " + path + ": " + reasons +
                         " (those keys start with their defaults, the others as saved)";
    }
    return loaded;
}

std::string settingsText(const Choices& c) {
    json object = patternJson(c);
    object["palette"] = paletteKey(c.palette);
    object["theme"] = themeKey(c.theme);
    object["numbers"] = c.numbers;
    json recent = json::array();
    for (const std::string& path : c.recentShaders) {
        recent.push_back(pathJson(path));
    }
    object["recentShaders"] = recent;
    object["timingInPictures"] = c.timingInPictures;
    object["exportScale"] = c.exportScale;
    json open = json::array();
    for (const auto& section : Choices::OpenSections::named()) {
        if (c.openSections.*(section.open)) {
            open.push_back(section.name);
        }
    }
    object["openSections"] = open;
    if (c.pinnedA) {
        object["pinnedA"] = patternJson(c.withPattern(*c.pinnedA));
    }
    return object.dump(2) + "\n";
}

SettingsKeeper::SettingsKeeper(std::string path, const LoadedSettings& loaded)
    : path(std::move(path)), replaceable(!loaded.rejected || loaded.replaceable),
      written(loaded.rejected || !loaded.warning.empty() ? "" : settingsText(loaded.choices)) {}

std::string SettingsKeeper::keep(const Choices& choices) {
    if (!replaceable) {
        return "";
    }
    std::string text = settingsText(choices);
    if (text == written) {
        return "";
    }
    std::string error = replaceFileAtomically(path, text);
    if (error.empty()) {
        written = std::move(text);
        lastError.clear();
        return "";
    }
    // Tried again at the next change; said once until it succeeds or fails otherwise.
    written.clear();
    if (error == lastError) {
        return "";
    }
    lastError = error;
    return error;
}

std::string saveSettings(const std::string& path, const Choices& settings) {
    // Written beside the old file and renamed over it, so a failed write leaves the old one.
    return replaceFileAtomically(path, settingsText(settings));
}

} // namespace tessel
