#pragma once

#include "experiments/KernelAccess.h"
#include "experiments/KernelParameters.h"
#include "experiments/KernelTable.h"

#include <cstdint>

namespace tessel {

// One access pattern: a kernel of the table, the values that reach its programs and the bank
// architecture. What the window shows and measures, what the sweep measures a row of, and what
// any comparison of two of them holds, is a Pattern. GL-free.
struct Pattern {
    Kernel kernel = Kernel::NBodyGeneralized;
    KernelParameters parameters;
    // 16 or 32 banks of 4-byte words; a request's lanes are the wave's, as many as banks by
    // default.
    int banks = 16;
    // The lanes of one request (16, 32 or 64), 0 for as many as banks.
    int wave = 0;

    // The pattern's conflict-free reference: the table's reference kernel at base 0, stride 1
    // and the index tid, with the same sizes and banks.
    Pattern reference() const;
    // Whether the kernel is the very program of its reference.
    bool isOwnReference() const;
    // Work groups a dispatch runs: shared size over local size, remainder dropped.
    std::uint32_t workGroups() const;
    // Every access of the lanes of one wave, modelled.
    KernelAccess access() const { return KernelAccess(kernel, parameters, banks, wave); }
    int lanes() const { return waveLanes(wave, banks); }

    bool operator==(const Pattern& other) const {
        return kernel == other.kernel && banks == other.banks && wave == other.wave &&
               programParameters(kernel, parameters) ==
                   programParameters(other.kernel, other.parameters);
    }
    bool operator!=(const Pattern& other) const { return !(*this == other); }
};

} // namespace tessel
