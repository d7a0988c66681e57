#pragma once

#include "experiments/BankConflictModel.h"
#include "experiments/KernelParameters.h"
#include "experiments/KernelTable.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessel {

// The loads of lanes 0..lanes-1 of work group 0 of one kernel, in the order the kernel runs them,
// worked out with the kernel's own arithmetic (32-bit unsigned wrap, index modulo the shared
// size), and what they cost on a given number of banks. A load is one execution of a load
// instruction by the warp (the reductions' two loads are two loads); one in which none of the
// lanes takes part is not counted. The buffer kernels read the same words from a storage
// buffer, which has no banks; their analysis says what the words would cost in shared memory.
// The reductions repeat the whole reduction a number of times with the same words: one pass of
// it stands for all.
class KernelAccess {
public:
    KernelAccess(Kernel kernel, const KernelParameters& parameters, int bankCount);

    // Every load, each lanes long.
    static std::vector<std::vector<LaneWord>>
    laneWords(Kernel kernel, const KernelParameters& parameters, int lanes);
    // The same regrouped by lane: lane i's words in the order it reads them.
    static std::vector<std::vector<std::uint32_t>>
    wordsByLane(const std::vector<std::vector<LaneWord>>& loads);

    Kernel kernel() const { return which; }
    int bankCount() const { return banks; }
    std::size_t loadCount() const { return words.size(); }
    // One load, analysed; index below loadCount().
    LoadAnalysis load(std::size_t index) const;
    const std::vector<std::vector<LaneWord>>& loadWords() const { return words; }
    // Each load's degree: the passes it needs (0 for none).
    const std::vector<int>& degrees() const { return perLoadDegree; }
    // The worst load's degree.
    int degree() const { return worst; }
    // Passes per load, averaged over the kernel's loads; 0 without loads.
    double meanPasses() const { return mean; }
    // Whether the loads are not all alike (in degree, lanes and banks used).
    bool loadsDiffer() const { return differ; }
    bool readsBuffer() const { return !kernelInfo(which).readsShared; }
    // The degree and what it costs for the load shown, and, where loads differ, the whole
    // kernel's figures; parameters give the reason when the shared size is not a multiple of the
    // bank count.
    std::string caption(std::size_t shown = 0) const;

private:
    Kernel which;
    int banks;
    std::uint32_t sharedSize;
    std::vector<std::vector<LaneWord>> words;
    std::vector<int> perLoadDegree;
    int worst = 0;
    double mean = 0.0;
    bool differ = false;
};

// The next load after `from` (the one before, going back) whose degree is above 1, wrapping
// around the kernel's loads; none when no load has a conflict.
std::optional<std::size_t> nextConflictingLoad(const std::vector<int>& degrees, std::size_t from,
                                               bool forward);

// A count with thousands separated by commas: "4,096".
std::string groupedNumber(std::size_t value);

// "2-way bank conflict: 2 passes instead of 1; 8 of 16 banks idle" and its kin, for one load.
std::string describeLoad(const LoadAnalysis& load);

} // namespace tessel
