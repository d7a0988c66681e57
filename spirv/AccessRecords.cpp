#include "spirv/AccessRecords.h"

#include <algorithm>

namespace tessel {

ReadRecords readAccessRecords(const std::vector<std::uint32_t>& buffer,
                              const AccessRecordLayout& layout) {
    ReadRecords read;
    const std::size_t recordsWord = layout.recordsWord();
    if (buffer.size() < recordsWord) {
        return read;
    }
    read.lanesAtBudget.assign(buffer.begin() + layout.loopWord(0),
                              buffer.begin() + layout.loopWord(layout.loops));
    read.skipped.assign(buffer.begin() + layout.skippedWord(0),
                        buffer.begin() + layout.skippedWord(layout.sites));
    const std::uint64_t attempted = buffer[0];
    const std::size_t whole = (buffer.size() - recordsWord) / AccessRecordLayout::recordWords;
    const std::size_t kept =
        static_cast<std::size_t>(std::min<std::uint64_t>({attempted, layout.capacity, whole}));
    read.records.reserve(kept);
    for (std::size_t r = 0; r < kept; ++r) {
        const std::uint32_t* w = buffer.data() + recordsWord + r * AccessRecordLayout::recordWords;
        read.records.push_back({w[AccessRecordLayout::siteWord], w[AccessRecordLayout::groupWord],
                                w[AccessRecordLayout::laneWord], w[AccessRecordLayout::offsetWord],
                                w[AccessRecordLayout::iterationWord],
                                w[AccessRecordLayout::contextWord],
                                w[AccessRecordLayout::executionWord]});
    }
    read.lost = attempted - kept;
    return read;
}

} // namespace tessel
