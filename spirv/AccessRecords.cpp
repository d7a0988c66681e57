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
    for (std::size_t r = 0; r < kept; ++r) {
        const std::uint32_t* w = buffer.data() + recordsWord + r * AccessRecordLayout::recordWords;
        read.records.push_back(
            {w[AccessRecordLayout::siteWord], w[AccessRecordLayout::groupWord],
             w[AccessRecordLayout::laneWord], w[AccessRecordLayout::offsetWord],
             w[AccessRecordLayout::iterationWord], w[AccessRecordLayout::contextWord],
             w[AccessRecordLayout::executionWord], w[AccessRecordLayout::pathWord]});
    }
    read.lost = read.attempted - kept;
    return read;
}

} // namespace tessel
