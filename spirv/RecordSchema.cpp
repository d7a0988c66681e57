#include "spirv/RecordSchema.h"

#include <algorithm>

namespace tessel {

std::vector<std::uint32_t> RecordSchema::header(std::uint32_t recordGroups) const {
    std::vector<std::uint32_t> words(headerWords(), 0u);
    words[capacityWord] = capacity;
    words[recordGroupsWord] = recordGroups;
    return words;
}

std::uint64_t RecordSchema::attempted(const std::vector<std::uint32_t>& header) const {
    std::uint64_t sum = 0;
    for (std::uint32_t lane = 0; lane < lanes && laneCountWord(lane) < header.size(); ++lane) {
        sum += header[laneCountWord(lane)];
    }
    return sum;
}

std::size_t RecordSchema::kept(const std::vector<std::uint32_t>& header) const {
    return static_cast<std::size_t>(std::min<std::uint64_t>(attempted(header), capacity));
}

ReadRecords readAccessRecords(const std::vector<std::uint32_t>& buffer,
                              const RecordSchema& schema) {
    ReadRecords read;
    const std::size_t recordsWord = schema.recordsWord();
    if (buffer.size() < recordsWord) {
        return read;
    }
    const auto words = [&](std::uint32_t first, std::uint32_t end) {
        return std::vector<std::uint32_t>(buffer.begin() + first, buffer.begin() + end);
    };
    read.lanesAtBudget = words(schema.loopWord(0), schema.loopWord(schema.loops));
    read.skipped = words(schema.skippedWord(0), schema.skippedWord(schema.sites));
    read.laneAttempts = words(schema.laneCountWord(0), schema.laneCountWord(schema.lanes));
    read.attempted = schema.attempted(buffer);
    const std::size_t whole = (buffer.size() - recordsWord) / RecordSchema::recordWords;
    const std::size_t kept = std::min(schema.kept(buffer), whole);
    read.records.reserve(kept);
    for (std::size_t at = 0; at < kept; ++at) {
        const std::uint32_t* w = buffer.data() + recordsWord + at * RecordSchema::recordWords;
        using L = RecordSchema;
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
