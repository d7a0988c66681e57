#include "experiments/ValueRange.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace tessel {
namespace {

std::optional<std::int32_t> int32Of(const std::string& text) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [rest, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || rest != end || text.empty() ||
        value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find(separator, start)) != std::string::npos;
         start = end + 1) {
        parts.push_back(text.substr(start, end - start));
    }
    parts.push_back(text.substr(start));
    return parts;
}

} // namespace

std::int64_t IntRange::count() const {
    if (!listed.empty()) {
        return static_cast<std::int64_t>(listed.size());
    }
    if (factor > 1) {
        std::int64_t n = 0;
        for (std::int64_t v = first; v <= last; v *= factor) {
            ++n;
        }
        return n;
    }
    return (static_cast<std::int64_t>(last) - first) / step + 1;
}

std::vector<std::int32_t> IntRange::values() const {
    if (!listed.empty()) {
        return listed;
    }
    std::vector<std::int32_t> result;
    // In 64 bits, so that the value after the last cannot overflow.
    for (std::int64_t v = first; v <= last; v = factor > 1 ? v * factor : v + step) {
        result.push_back(static_cast<std::int32_t>(v));
    }
    return result;
}

std::int32_t IntRange::lowest() const {
    return listed.empty() ? first : *std::min_element(listed.begin(), listed.end());
}

std::int32_t IntRange::highest() const {
    if (!listed.empty()) {
        return *std::max_element(listed.begin(), listed.end());
    }
    if (factor > 1) {
        return values().back();
    }
    return static_cast<std::int32_t>(first + (count() - 1) * step);
}

RangeParse parseRange(const std::string& text) {
    if (text.find(',') != std::string::npos) {
        IntRange list;
        for (const std::string& item : split(text, ',')) {
            const auto number = int32Of(item);
            if (!number) {
                return {std::nullopt, item.empty() ? std::string("an empty item in the list")
                                                   : "'" + item + "' is not a 32-bit integer"};
            }
            if (std::find(list.listed.begin(), list.listed.end(), *number) != list.listed.end()) {
                return {std::nullopt, "'" + item + "' is listed twice"};
            }
            list.listed.push_back(*number);
        }
        return {list, ""};
    }
    const std::vector<std::string> parts = split(text, ':');
    if (parts.size() > 3) {
        return {std::nullopt, "more than three parts"};
    }
    const bool powers = parts.size() == 3 && !parts[2].empty() && parts[2][0] == 'x';
    std::vector<std::int32_t> numbers;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string part = powers && i == 2 ? parts[i].substr(1) : parts[i];
        const auto number = int32Of(part);
        if (!number) {
            return {std::nullopt, "'" + parts[i] + "' is not a 32-bit integer" +
                                      (i == 2 ? std::string(" or xF") : std::string())};
        }
        numbers.push_back(*number);
    }
    IntRange range{numbers[0],
                   numbers.size() > 1 ? numbers[1] : numbers[0],
                   numbers.size() > 2 && !powers ? numbers[2] : 1,
                   powers ? numbers[2] : 1,
                   {}};
    if (powers && range.factor < 2) {
        return {std::nullopt, "the factor must be 2 or more"};
    }
    if (powers && range.first <= 0) {
        return {std::nullopt, "powers start from a positive value"};
    }
    if (range.step <= 0) {
        return {std::nullopt, "the step must be positive"};
    }
    if (range.first > range.last) {
        return {std::nullopt, "the start lies above the end"};
    }
    return {range, ""};
}

} // namespace tessel
