#include "files/PathJson.h"

#include "platform/PrintableText.h"

#include <cstdio>

namespace tessel {

bool isUtf8(const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        const std::size_t length = utf8Length(text, at);
        if (byte >= 0x80 && length < 2) {
            return false;
        }
        at += length;
    }
    return true;
}

nlohmann::json pathJson(const std::string& path) {
    if (isUtf8(path)) {
        return path;
    }
    std::string hex;
    for (const char c : path) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(c));
        hex += pair;
    }
    return nlohmann::json{{"bytes", hex}};
}

std::optional<std::string> pathFromJson(const nlohmann::json& value) {
    if (value.is_string()) {
        return value.get<std::string>();
    }
    if (!value.is_object() || value.size() != 1 || !value.contains("bytes") ||
        !value["bytes"].is_string()) {
        return std::nullopt;
    }
    const std::string hex = value["bytes"].get<std::string>();
    if (hex.size() % 2 != 0) {
        return std::nullopt;
    }
    std::string path;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned value = 0;
        for (std::size_t k = i; k < i + 2; ++k) {
            const char c = hex[k];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0) {
                return std::nullopt;
            }
            value = value * 16 + static_cast<unsigned>(digit);
        }
        path += static_cast<char>(value);
    }
    return path;
}

} // namespace tessel
