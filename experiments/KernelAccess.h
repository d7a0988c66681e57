#pragma once

#include "experiments/BankConflictModel.h"
#include "experiments/KernelParameters.h"
#include "experiments/KernelTable.h"
#include "experiments/RequestModel.h"
#include "experiments/TraceSummary.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessel {

// The closed-form source of the table's kernels' traces: the loads of every wave of work group 0
// of one kernel, each wave's trace (a site for each load, in the order the kernel runs them), and
// those of one wave (the worst by default) kept, worked out with the kernel's own arithmetic
// (32-bit unsigned wrap, index modulo the shared size), and what they cost on a given number of
// banks. A load is one execution of a load instruction by the wave (the reductions' two loads are
// two loads); one in which none of the lanes takes part is not counted. The custom kernels'
// accesses are elements of 32, 64 or 128 bits that they load, store or add to atomically (the index
// counts elements, modulo the elements that fit the shared size); every request is served in phases
// (RequestAnalysis). The buffer kernels read the same words from a storage buffer, which has no
// banks; their analysis says what the words would cost in shared memory. The reductions repeat the
// whole reduction a number of times with the same words: one pass of it stands for all.
class KernelAccess {
public:
    // wave: the lanes of one request, 0 for as many as banks. shownWave: the wave whose loads
    // are kept for the picture, the worst (the highest degree, then the most passes) unless
    // given; one past the last is the last.
    KernelAccess(Kernel kernel, const KernelParameters& parameters, int bankCount, int wave = 0,
                 std::optional<std::size_t> shownWave = std::nullopt);

    // Every load of lanes firstLane .. firstLane + lanes - 1, each lanes long: words, or the
    // custom kernels' elements; a load none of these lanes takes part in is left out.
    static std::vector<std::vector<LaneWord>> laneWords(Kernel kernel,
                                                        const KernelParameters& parameters,
                                                        int lanes, std::uint32_t firstLane = 0);
    // The same regrouped by lane: lane i's words in the order it reads them.
    static std::vector<std::vector<std::uint32_t>>
    wordsByLane(const std::vector<std::vector<LaneWord>>& loads);
    // What the recording variant writes for lanes 0..lanes-1: each access's first word.
    static std::vector<std::vector<std::uint32_t>>
    firstWordsByLane(Kernel kernel, const KernelParameters& parameters, int lanes);
    // What every load of work group 0 costs, as one: the figures whose degree, mean passes and
    // mean fewest passes an instance gives, without its traces and summaries, a run of equal
    // loads analysed once. For the model alone at its speed.
    static CostFigures cost(Kernel kernel, const KernelParameters& parameters, int bankCount,
                            int wave = 0);
    // Wave w of work group 0 as a trace, each load a site of its own.
    AccessTrace waveTrace(std::size_t wave) const;
    // A recording (first words, by lane of the work group, in the order each lane made them) held
    // against the model: the worst degree of the trace it gives over every wave (a lane that
    // recorded fewer leaves the rest of its loads empty), and where it first differs from the
    // model's, "" where it does not.
    struct Recorded {
        int degree = 0;
        std::string difference;
    };
    Recorded compare(const std::vector<std::vector<std::uint32_t>>& firstWords) const;
    int recordedDegree(const std::vector<std::vector<std::uint32_t>>& firstWords) const {
        return compare(firstWords).degree;
    }

    Kernel kernel() const { return which; }
    int bankCount() const { return banks; }
    std::size_t loadCount() const { return shownTrace.requests.size(); }
    // The element, access kind and wave the loads are modelled with.
    const AccessShape& shape() const { return accessShape; }
    // The waves of work group 0, the one whose loads follow (below waveCount()) and its first
    // lane, the worst, and each wave's worst degree; whether every wave's worst degree is the
    // same (its caption then names no wave).
    std::size_t waveCount() const { return waves; }
    std::size_t shownWave() const { return shownWaveIndex; }
    std::uint32_t firstLaneShown() const { return firstLane; }
    std::size_t worstWave() const { return worstWaveIndex; }
    const std::vector<int>& waveDegrees() const { return perWaveDegree; }
    bool wavesCostAlike() const { return wavesAlike; }
    // The shown wave's loads from here on. One load, analysed as a single pass of one word a
    // lane; index below loadCount().
    LoadAnalysis load(std::size_t index) const;
    // One load served in phases; index below loadCount().
    RequestAnalysis request(std::size_t index) const;
    // The shown wave's loads as each lane's element.
    std::vector<std::vector<LaneWord>> loadWords() const;
    // The shown wave's trace and its summary, and the whole work group's.
    const AccessTrace& trace() const { return shownTrace; }
    const TraceSummary& summary() const { return whole; }
    // Each load's degree: the passes it needs (0 for none).
    const std::vector<int>& degrees() const { return shownSummary.degrees; }
    // The work group's figures, over every wave: the worst load's degree, the passes per load
    // averaged over the kernel's loads (0 without loads), the fewest a load could take,
    // averaged likewise.
    int degree() const { return whole.whole.worstDegree; }
    double meanPasses() const { return whole.whole.meanPasses(); }
    double meanFewestPasses() const { return whole.whole.meanFewestPasses(); }
    // Whether the loads are not all alike (in degree, lanes and banks used).
    bool loadsDiffer() const { return shownSummary.requestsDiffer; }
    bool readsBuffer() const { return !kernelInfo(which).readsShared; }
    // The degree and what it costs for the load shown, and, where loads differ, the whole
    // kernel's figures; parameters give the reason when the shared size is not a multiple of the
    // bank count.
    std::string caption(std::size_t shown = 0) const;
    // Load `shown` (the last past them) as the picture shows it: the custom kernels' caption
    // starts with the index as typed, and their threads' tooltips say where it puts them.
    ShownRequest shownRequest(std::size_t shown, const std::string& typedIndex) const;

private:
    Kernel which;
    int banks;
    AccessShape accessShape;
    std::uint32_t sharedSize;
    KernelParameters modelled;
    std::size_t waves = 1;
    std::size_t shownWaveIndex = 0;
    std::size_t worstWaveIndex = 0;
    std::uint32_t firstLane = 0;
    std::vector<int> perWaveDegree;
    bool wavesAlike = true;
    AccessTrace shownTrace;
    TraceSummary shownSummary;
    TraceSummary whole;
};

// The next load after `from` (the one before, going back) whose degree is above 1, wrapping
// around the kernel's loads; none when no load has a conflict.
std::optional<std::size_t> nextConflictingLoad(const std::vector<int>& degrees, std::size_t from,
                                               bool forward);

} // namespace tessel
