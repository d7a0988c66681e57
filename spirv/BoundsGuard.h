#pragma once

#include "spirv/InstrumentContext.h"

namespace tessel::instrument {

// In every group, an access whose index lies outside its variable is skipped (a load gives
// zeros) and counted in the header, so that it never overwrites a neighbour nor crashes the
// driver; the rest are made as they were.
class BoundsGuard {
public:
    explicit BoundsGuard(InstrumentContext& c);

    // The word offset the site's indices make, and whether it lies inside the variable, checked
    // term by term so that no product can wrap round into it.
    SitePlace place(Code& out, const SharedSite& site);
    // The instruction, made only where every place of its sites lies inside; returns the label
    // its block now ends in, 0 where it needed no guard.
    std::uint32_t guard(Code& out, const SpirvInstruction& instruction,
                        const std::vector<SitePlace>& places);

private:
    InstrumentContext& c;
    std::map<std::uint32_t, std::uint32_t> variableWords;
};

} // namespace tessel::instrument
