#include "spirv/AccessRecords.h"

#include <algorithm>

namespace tessel {

std::vector<std::uint32_t> AccessRecordLayout::header(std::uint32_t recordGroups) const {
    std::vector<std::uint32_t> words(headerWords(), 0u);
    words[capacityWord] = capacity;
    words[recordGroupsWord] = recordGroups;
    return words;
}

ReadRecords readAccessRecords(const std::vector<std::uint32_t>& buffer,
                              const AccessRecordLayout& layout) {
    ReadRecords read;
    const std::size_t recordsWord = layout.recordsWord();
    if (buffer.size() < recordsWord) {
        return read;
    }
    const auto words = [&](std::uint32_t first, std::uint32_t end) {
        return std::vector<std::uint32_t>(buffer.begin() + first, buffer.begin() + end);
    };
    read.lanesAtBudget = words(layout.loopWord(0), layout.loopWord(layout.loops));
    read.skipped = words(layout.skippedWord(0), layout.skippedWord(layout.sites));
    read.laneAttempts = words(layout.laneCountWord(0), layout.laneCountWord(layout.lanes));
    read.attempted =
        (static_cast<std::uint64_t>(buffer[AccessRecordLayout::attemptedHighWord]) << 32) |
        buffer[AccessRecordLayout::attemptedLowWord];
    const std::size_t whole = (buffer.size() - recordsWord) / AccessRecordLayout::recordWords;
    const std::size_t kept =
        static_cast<std::size_t>(std::min<std::uint64_t>({read.attempted, layout.capacity, whole}));
    read.records.reserve(kept);
    for (std::size_t at = 0; at < kept; ++at) {
        const std::uint32_t* w = buffer.data() + recordsWord + at * AccessRecordLayout::recordWords;
        using L = AccessRecordLayout;
        AccessRecord r;
        r.site = w[L::siteWord];
        r.group = w[L::groupLaneWord] >> L::laneBits;
        r.lane = w[L::groupLaneWord] & (L::mostLanes - 1);
        r.offset = w[L::offsetWord];
        r.iteration = w[L::iterationWord];
        r.context = w[L::contextWord];
        r.chain = w[L::chainWord];
        r.execution = w[L::executionWord];
        r.path = w[L::pathWord];
        read.records.push_back(r);
    }
    read.lost = read.attempted - kept;
    return read;
}

} // namespace tessel
