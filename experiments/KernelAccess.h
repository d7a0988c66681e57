#pragma once

#include "experiments/BankConflictModel.h"
#include "experiments/KernelTable.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tessel {

// The values compiled into every kernel, as numbers.
struct KernelParameters {
    bool operator==(const KernelParameters& other) const {
        return baseIndex == other.baseIndex && stride == other.stride &&
               sharedSize == other.sharedSize && localSize == other.localSize;
    }
    bool operator!=(const KernelParameters& other) const { return !(*this == other); }

    std::int32_t baseIndex = 0;
    std::int32_t stride = 1;
    // Words of shared memory, 1..4096.
    std::uint32_t sharedSize = 4096;
    // Invocations per work group, 1..1024.
    std::uint32_t localSize = 64;
};

// What a kernel's conflict-free reference is built with: the same sizes, base 0 and stride 1.
inline KernelParameters referenceParameters(KernelParameters parameters) {
    parameters.baseIndex = 0;
    parameters.stride = 1;
    return parameters;
}

// The first shared-memory load(s) of lanes 0..lanes-1 of work group 0 of one kernel, worked out
// with the kernel's own arithmetic (32-bit unsigned wrap, index modulo the shared size), and
// what they cost on a given number of banks. The buffer kernels read the same words from a
// storage buffer, which has no banks; their analysis says what the words would cost in shared
// memory.
class KernelAccess {
public:
    KernelAccess(Kernel kernel, const KernelParameters& parameters, int bankCount);

    // One entry per load instruction (two for the reductions), each lanes long.
    static std::vector<std::vector<LaneWord>>
    laneWords(Kernel kernel, const KernelParameters& parameters, int lanes);

    Kernel kernel() const { return which; }
    int bankCount() const { return banks; }
    const std::vector<LoadAnalysis>& loads() const { return perLoad; }
    // The worst load's degree.
    int degree() const;
    // The most distinct words the bank serves in any one load: what its colour shows.
    int bankHeat(int bank) const;
    bool readsBuffer() const { return !kernelInfo(which).readsShared; }
    // The degree and what it costs, in one line.
    std::string caption() const;

private:
    Kernel which;
    int banks;
    std::vector<LoadAnalysis> perLoad;
};

// "2-way bank conflict: 2 passes instead of 1; 8 of 16 banks idle" and its kin, for one load.
std::string describeLoad(const LoadAnalysis& load);

} // namespace tessel
