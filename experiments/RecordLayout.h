#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tessel {

// The record buffer of a recording kernel, one contract for the GLSL that writes it and the host
// that reads it: first, for each recording lane of work group 0, a counter of the accesses it
// tried to record (it goes on past the capacity, so that an overflow shows), then each lane's
// records in the order it made them, `capacity` words a lane.
struct RecordLayout {
    // The lanes of work group 0 that record.
    std::uint32_t lanes = 64;
    // The most records a lane holds: every load of the N-body kernels (4,096) and of one pass of
    // the reductions (at most twice the largest shared size).
    std::uint32_t capacity = 8192;
    // Where the buffer sits, beside the data buffer at binding 0.
    std::uint32_t binding = 1;

    std::size_t counterAt(std::uint32_t lane) const { return lane; }
    std::size_t recordAt(std::uint32_t lane, std::uint32_t n) const {
        return lanes + static_cast<std::size_t>(lane) * capacity + n;
    }
    std::size_t words() const { return lanes + static_cast<std::size_t>(lanes) * capacity; }

    // The GLSL of the recording: the buffer, and record(index, when), which records the index
    // for the lanes above in work group 0 when `when` holds and returns it. Its offsets are
    // counterAt's and recordAt's.
    std::string glsl() const;
};

// A kernel's recording: every lane of its work group, so that every wave is recorded.
inline RecordLayout recordLayoutFor(std::uint32_t localSize) {
    RecordLayout layout;
    layout.lanes = localSize == 0 ? 1 : localSize;
    return layout;
}

// A word no shared array has: what a lane's records end with when it tried more than it holds.
inline constexpr std::uint32_t overflowWord = 0xFFFFFFFFu;

// Lane i's records, for lanes 0..lanes-1 (at most the layout's), read from a buffer of the
// layout: as many as its counter says, at most the capacity, and overflowWord after them where
// the counter says more. A buffer shorter than the layout gives what it holds.
std::vector<std::vector<std::uint32_t>> readRecords(const std::vector<std::uint32_t>& buffer,
                                                    const RecordLayout& layout, int lanes);

} // namespace tessel
