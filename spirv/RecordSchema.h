#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessel {

// The record buffer of an instrumented shader, one contract for the pass that writes it and the
// host that reads it. Its header: the counter that hands out the records' slots (it goes on past
// the capacity, so that an overflow shows), the capacity and the groups that record (both set by
// the host before each run, so that a run sized anew needs no new module), then for each loop how
// many times a lane left it at the loop budget, then for each site the accesses skipped because
// their index lay outside the variable, then for each lane of the recording groups the records it
// tried to write, and one word where the other groups' lanes write theirs unread. Then, from the
// next multiple of four words, the records, `recordWords` words each (two uvec4, so that a record
// is two stores), then one record's room where those past the capacity land unread.
struct RecordSchema {
    // Words of one record, each at the place named here, which both sides read: the site, the
    // work group (x + y·X + z·X·Y) above the lane (gl_LocalInvocationIndex, `laneBits` bits), the
    // word offset within the site's variable (`outside` for an index outside it), the iteration
    // of the innermost loop the lane is in, the loops around that one folded into one word, a
    // hash of the whole chain of iterations, how many times the lane had made that site's access
    // since it last passed a loop's header, left a loop or entered a function, and the lane's
    // call path.
    static constexpr std::uint32_t recordWords = 8;
    static constexpr std::uint32_t siteWord = 0;
    static constexpr std::uint32_t groupLaneWord = 1;
    static constexpr std::uint32_t offsetWord = 2;
    static constexpr std::uint32_t iterationWord = 3;
    static constexpr std::uint32_t contextWord = 4;
    static constexpr std::uint32_t chainWord = 5;
    static constexpr std::uint32_t executionWord = 6;
    static constexpr std::uint32_t pathWord = 7;
    // A work group has at most 1,024 invocations.
    static constexpr std::uint32_t laneBits = 10;
    static constexpr std::uint32_t mostLanes = 1u << laneBits;
    static constexpr std::uint32_t outside = 0xFFFFFFFFu;

    static constexpr std::uint32_t slotWord = 0;
    static constexpr std::uint32_t capacityWord = 1;
    static constexpr std::uint32_t recordGroupsWord = 2;
    static constexpr std::uint32_t fixedWords = 3;

    // Records the buffer holds.
    std::uint32_t capacity = 1u << 18;
    std::uint32_t loops = 0;
    std::uint32_t sites = 0;
    // The lanes of every group that may record: the most groups asked for times a group's lanes.
    std::uint32_t lanes = 0;

    std::uint32_t loopWord(std::uint32_t loop) const { return fixedWords + loop; }
    std::uint32_t skippedWord(std::uint32_t site) const { return fixedWords + loops + site; }
    std::uint32_t laneCountWord(std::uint32_t lane) const {
        return fixedWords + loops + sites + lane;
    }
    std::uint32_t headerWords() const { return laneCountWord(lanes) + 1; }
    std::uint32_t recordsWord() const { return (headerWords() + 3) / 4 * 4; }
    std::size_t words() const {
        return recordsWord() + (static_cast<std::size_t>(capacity) + 1) * recordWords;
    }
    // The header as the host writes it before a run: zeros, but for the capacity and the groups.
    std::vector<std::uint32_t> header(std::uint32_t recordGroups) const;
    // What a header read back says: the records tried (the sum of the lanes' own counts, which
    // no number of records wraps), and of them those the buffer kept. The one reading of the
    // header, for the host that fetches the records and for their reader.
    std::uint64_t attempted(const std::vector<std::uint32_t>& header) const;
    std::size_t kept(const std::vector<std::uint32_t>& header) const;
};

struct AccessRecord {
    std::uint32_t site = 0;
    std::uint32_t group = 0;
    std::uint32_t lane = 0;
    std::uint32_t offset = 0;
    std::uint32_t iteration = 0;
    std::uint32_t context = 0;
    std::uint32_t execution = 0;
    std::uint32_t path = 0;
    std::uint32_t chain = 0;
};

// What a record buffer holds: the records kept, how many more were tried than it held, the
// header's counts of loops at their budget and accesses skipped, and each recording lane's count
// of the records it tried to write.
struct ReadRecords {
    std::vector<AccessRecord> records;
    std::uint64_t attempted = 0;
    std::uint64_t lost = 0;
    std::vector<std::uint32_t> lanesAtBudget;
    std::vector<std::uint32_t> skipped;
    std::vector<std::uint32_t> laneAttempts;
};

// The records of a buffer of the layout; a buffer shorter than the layout gives what it holds.
ReadRecords readAccessRecords(const std::vector<std::uint32_t>& buffer, const RecordSchema& schema);

} // namespace tessel
