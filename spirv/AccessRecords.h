#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessel {

// The record buffer of an instrumented shader, one contract for the pass that writes it and the
// host that reads it. Its header: a counter of the records the shader tried to write (it goes on
// past the capacity, so that an overflow shows), then for each loop how many times a lane left it
// at the loop budget, then for each site the accesses skipped because their index lay outside the
// variable. Then, from the next multiple of four words, the records, `recordWords` words each
// (two uvec4, so that a record is two stores), then one record's room where those past the
// capacity land unread.
struct AccessRecordLayout {
    // Words of one record: the site, the work group (x + y·X + z·X·Y), the lane
    // (gl_LocalInvocationIndex), the word offset within the site's variable (`outside` for an
    // index outside it), the iteration of the innermost loop the lane is in, the loops around
    // that one folded into one word, how many times the lane had made that site's access since
    // it last passed a loop's header or left a loop, and a word unused.
    static constexpr std::uint32_t recordWords = 8;
    static constexpr std::uint32_t siteWord = 0;
    static constexpr std::uint32_t groupWord = 1;
    static constexpr std::uint32_t laneWord = 2;
    static constexpr std::uint32_t offsetWord = 3;
    static constexpr std::uint32_t iterationWord = 4;
    static constexpr std::uint32_t contextWord = 5;
    static constexpr std::uint32_t executionWord = 6;
    static constexpr std::uint32_t outside = 0xFFFFFFFFu;

    std::uint32_t capacity = 1u << 18;
    std::uint32_t loops = 0;
    std::uint32_t sites = 0;

    std::uint32_t headerWords() const { return 1 + loops + sites; }
    std::uint32_t loopWord(std::uint32_t loop) const { return 1 + loop; }
    std::uint32_t skippedWord(std::uint32_t site) const { return 1 + loops + site; }
    std::uint32_t recordsWord() const { return (headerWords() + 3) / 4 * 4; }
    std::size_t words() const {
        return recordsWord() + static_cast<std::size_t>(capacity + 1) * recordWords;
    }
};

struct AccessRecord {
    std::uint32_t site = 0;
    std::uint32_t group = 0;
    std::uint32_t lane = 0;
    std::uint32_t offset = 0;
    std::uint32_t iteration = 0;
    std::uint32_t context = 0;
    std::uint32_t execution = 0;
};

// What a record buffer holds: the records kept, how many more were tried than it held, and the
// header's counts of loops at their budget and accesses skipped.
struct ReadRecords {
    std::vector<AccessRecord> records;
    std::uint64_t lost = 0;
    std::vector<std::uint32_t> lanesAtBudget;
    std::vector<std::uint32_t> skipped;
};

// The records of a buffer of the layout; a buffer shorter than the layout gives what it holds.
ReadRecords readAccessRecords(const std::vector<std::uint32_t>& buffer,
                              const AccessRecordLayout& layout);

} // namespace tessel
