#pragma once

#include "spirv/InstrumentContext.h"

namespace tessel::instrument {

// Every loop's header counts the lane's passes in phis and keeps the place of the loops around
// it (the innermost's iteration, the others folded into a word and hashed as a chain), every
// merge gives that place back, and every loop is left at the loop budget; each function keeps
// the place it was called at and gives it back on return, and counts its executions afresh.
class LoopCounting {
public:
    explicit LoopCounting(InstrumentContext& c) : c(c) {}

    // The module's loops, in the order of the record buffer's loop words: before the
    // declarations, which give each a word.
    void find();
    void plan();
    const std::vector<LoopFacts>& found() const { return loops; }

private:
    struct LoopValues {
        std::uint32_t count = 0;
        std::uint32_t savedOuter = 0;
        std::uint32_t savedIteration = 0;
        // Whether the header's last pass was over the budget.
        std::uint32_t over = 0;
        std::uint32_t savedChain = 0;
    };

    void planFrames();
    void planMerge(std::uint32_t l);
    std::uint32_t planHeader(std::uint32_t l);
    // A 32-bit mix of a chain's hash and one more iteration (MurmurHash3's finaliser).
    std::uint32_t mixed(Code& out, std::uint32_t chainSoFar, std::uint32_t iterationAt);
    // The header's branch, made to leave the loop once the lane is over its budget.
    void budget(const LoopFacts& loop, std::uint32_t over);
    static std::string where(const std::string& file, int line);

    InstrumentContext& c;
    std::vector<LoopFacts> loops;
    std::vector<LoopValues> loopValues;
};

} // namespace tessel::instrument
