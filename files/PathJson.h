#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace tessel {

// A file's path in JSON, lossless whatever its bytes (a Linux name need not be UTF-8): the path
// as a string where it is valid UTF-8, else {"bytes": "<hex of every byte>"}.
nlohmann::json pathJson(const std::string& path);
// The path either form holds; none for anything else.
std::optional<std::string> pathFromJson(const nlohmann::json& value);

// Whether the text is whole, valid UTF-8.
bool isUtf8(const std::string& text);

} // namespace tessel
