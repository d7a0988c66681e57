#include "spirv/AccessRecords.h"

#include <algorithm>

namespace tessel {

ReadRecords readAccessRecords(const std::vector<std::uint32_t>& buffer,
                              const AccessRecordLayout& layout) {
    ReadRecords read;
    if (buffer.size() < AccessRecordLayout::headerWords) {
        return read;
    }
    const std::uint64_t attempted = buffer[0];
    const std::size_t whole =
        (buffer.size() - AccessRecordLayout::headerWords) / AccessRecordLayout::recordWords;
    const std::size_t kept =
        static_cast<std::size_t>(std::min<std::uint64_t>({attempted, layout.capacity, whole}));
    read.records.reserve(kept);
    for (std::size_t r = 0; r < kept; ++r) {
        const std::uint32_t* w =
            buffer.data() + AccessRecordLayout::headerWords + r * AccessRecordLayout::recordWords;
        read.records.push_back({w[AccessRecordLayout::siteWord], w[AccessRecordLayout::groupWord],
                                w[AccessRecordLayout::laneWord], w[AccessRecordLayout::offsetWord],
                                w[AccessRecordLayout::executionWord]});
    }
    read.lost = attempted - kept;
    return read;
}

} // namespace tessel
