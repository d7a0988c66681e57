#include "inspect/InputValue.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tessel {
namespace {

const char* typeName(BlockMember::Type type) {
    switch (type) {
    case BlockMember::Type::Uint:
        return "a 32-bit unsigned integer";
    case BlockMember::Type::Int:
        return "a 32-bit signed integer";
    case BlockMember::Type::Float:
        return "a 32-bit float";
    case BlockMember::Type::Other:
        break;
    }
    return "a boolean (0 or 1)";
}

bool allOf(const std::string& text, std::size_t from, int (*is)(int)) {
    if (from >= text.size()) {
        return false;
    }
    for (std::size_t i = from; i < text.size(); ++i) {
        if (is(static_cast<unsigned char>(text[i])) == 0) {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<InputNumber> readInputNumber(const std::string& text) {
    InputNumber number;
    const bool negative = !text.empty() && text[0] == '-';
    const std::size_t digits = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    const bool hex = text.size() > digits + 2 && text[digits] == '0' &&
                     (text[digits + 1] == 'x' || text[digits + 1] == 'X');
    if (hex || allOf(text, digits, std::isdigit)) {
        if (hex ? !allOf(text, digits + 2, std::isxdigit)
                : text.size() > digits + 1 && text[digits] == '0') {
            return std::nullopt;
        }
        errno = 0;
        const unsigned long long magnitude =
            std::strtoull(text.c_str() + digits + (hex ? 2 : 0), nullptr, hex ? 16 : 10);
        // Past 2^62 fits no 32-bit type: kept as a value that every range refuses.
        const auto most = static_cast<unsigned long long>(1) << 62;
        const long long value = errno == ERANGE || magnitude > most
                                    ? static_cast<long long>(most)
                                    : static_cast<long long>(magnitude);
        number.integer = negative ? -value : value;
        return number;
    }
    const bool floatLike = text.find_first_of(".eE") != std::string::npos &&
                           text.find_first_not_of("+-.eE0123456789") == std::string::npos;
    if (!floatLike) {
        return std::nullopt;
    }
    char* end = nullptr;
    errno = 0;
    const float value = std::strtof(text.c_str(), &end);
    if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(value)) {
        return std::nullopt;
    }
    number.isFloat = true;
    number.real = value;
    return number;
}

InputWord inputWord(const std::string& text, BlockMember::Type type) {
    const std::optional<InputNumber> number = readInputNumber(text);
    if (!number) {
        return {0, "'" + text + "' is not a number (a decimal or 0x integer, or a float)"};
    }
    InputWord out;
    if (type == BlockMember::Type::Float) {
        const float value = number->isFloat ? number->real : static_cast<float>(number->integer);
        std::memcpy(&out.word, &value, sizeof value);
        return out;
    }
    if (number->isFloat) {
        return {0, text + " is a float, and the value is " + typeName(type)};
    }
    const long long v = number->integer;
    const bool fits = type == BlockMember::Type::Uint  ? v >= 0 && v <= 0xFFFFFFFFLL
                      : type == BlockMember::Type::Int ? v >= -2147483648LL && v <= 2147483647LL
                                                       : v == 0 || v == 1;
    if (!fits) {
        return {0, text + " does not fit " + std::string(typeName(type))};
    }
    out.word = static_cast<std::uint32_t>(static_cast<std::uint64_t>(v));
    return out;
}

} // namespace tessel
