#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessel {

// The values a swept or scanned choice takes, in the order they run: an inclusive range
// A[:B[:STEP]], powers A:B:xF (A, A·F, A·F², … up to B), or a list A,B,… in the order given.
struct IntRange {
    std::int32_t first = 0;
    std::int32_t last = 0;
    std::int32_t step = 1;
    // Above 1: each value is the one before times this, from a positive first; step is unused.
    std::int32_t factor = 1;
    // Values given one by one; when there are any, the fields above are unused.
    std::vector<std::int32_t> listed;

    std::vector<std::int32_t> values() const;
    std::int64_t count() const;
    std::int32_t lowest() const;
    std::int32_t highest() const;
};

// The values, or the reason the text is none ("the start lies above the end", "'7' is listed
// twice", …).
struct RangeParse {
    std::optional<IntRange> range;
    std::string error;
};
RangeParse parseRange(const std::string& text);

} // namespace tessel
