#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessel {

// The record buffer of an instrumented shader, one contract for the pass that writes it and the
// host that reads it: a counter of the records the shader tried to write (it goes on past the
// capacity, so that an overflow shows), then the records, `recordWords` words each, then one
// record's room where those past the capacity land unread.
struct AccessRecordLayout {
    // Words of one record: the site, the work group (x + y·X + z·X·Y), the lane
    // (gl_LocalInvocationIndex), the word offset within the site's variable, and how many times
    // the lane had made that site's access before.
    static constexpr std::uint32_t recordWords = 5;
    static constexpr std::uint32_t siteWord = 0;
    static constexpr std::uint32_t groupWord = 1;
    static constexpr std::uint32_t laneWord = 2;
    static constexpr std::uint32_t offsetWord = 3;
    static constexpr std::uint32_t executionWord = 4;
    // Words before the records.
    static constexpr std::uint32_t headerWords = 1;

    std::uint32_t capacity = 1u << 18;

    std::size_t words() const {
        return headerWords + static_cast<std::size_t>(capacity + 1) * recordWords;
    }
};

struct AccessRecord {
    std::uint32_t site = 0;
    std::uint32_t group = 0;
    std::uint32_t lane = 0;
    std::uint32_t offset = 0;
    std::uint32_t execution = 0;
};

// What a record buffer holds: the records kept, and how many more were tried than it held.
struct ReadRecords {
    std::vector<AccessRecord> records;
    std::uint64_t lost = 0;
};

// The records of a buffer of the layout; a buffer shorter than the layout gives what it holds.
ReadRecords readAccessRecords(const std::vector<std::uint32_t>& buffer,
                              const AccessRecordLayout& layout);

} // namespace tessel
