#pragma once

#include "spirv/InstrumentContext.h"

namespace tessel::instrument {

// Before each site's access, in the recording groups, the lane appends a record to the record
// buffer, every field at the place the record schema gives it; each function's entry works out
// once what its sites' records need, and a recording lane leaves its count of records at the
// entry point's return.
class AccessRecording {
public:
    explicit AccessRecording(InstrumentContext& c) : c(c) {}

    void plan();
    // Whether the lane's group records, for the instruction at `at`.
    std::uint32_t recording(std::size_t at) const { return entryOf.at(functionAt[at]).recording; }
    void record(Code& out, std::size_t at, const SitePlace& site);

private:
    struct FunctionValues {
        std::uint32_t group = 0;
        std::uint32_t recording = 0;
        std::uint32_t lane = 0;
        std::uint32_t capacity = 0;
    };

    FunctionValues entryValues(Code& out);
    void laneCount(Code& out, const FunctionValues& values);

    InstrumentContext& c;
    std::map<std::uint32_t, FunctionValues> entryOf;
    std::vector<std::uint32_t> functionAt;
};

} // namespace tessel::instrument
