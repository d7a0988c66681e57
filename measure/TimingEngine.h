#pragma once

#include "measure/DispatchClock.h"
#include "measure/TimingSeries.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <set>
#include <vector>

namespace tessel {

// The one place that times dispatches, for the window and the sweep alike. It decides the order
// of the dispatches: a kernel and its reference are timed alike, as single dispatches side by
// side, the kernel first in one pair and the reference first in the next, so that drift and load
// touch both the same. Results are read when they have arrived, oldest first, so the CPU never
// waits for the GPU between dispatches, and the series receives the same samples in the same
// order as if each had been waited for. GL-free: the clock makes the dispatches.
class TimingEngine {
public:
    using Program = DispatchClock::Program;
    // Asked before every dispatch: whether measuring should give way now. pairUnderWay says that
    // the kernel's half of a pair has been issued, which giving way drops.
    using Interruption = std::function<bool(bool pairUnderWay)>;

    explicit TimingEngine(DispatchClock& clock);

    TimingSeries& series() { return timings; }
    const TimingSeries& series() const { return timings; }

    // Issues the step under way: pairs, each a single dispatch of the kernel and, unless the
    // reference is 0 (a kernel that is its own reference), one of the reference, until the step
    // holds `pairs` pairs. After its first pair a step takes another only while its projected
    // GPU time stays within budgetMs, so a slow kernel is timed once a step. interrupted is asked
    // before every dispatch (warm-ups included); when it says so the step pauses, and the next
    // call goes on with it; a pair it interrupts halfway is dropped, not finished.
    // A step becomes one run of the series once all its results are read. Returns whether the
    // step has all its pairs.
    bool advance(Program kernel, Program reference, std::uint32_t groups, int pairs, float budgetMs,
                 const Interruption& interrupted = nullptr) {
        return advance(kernel, groups, reference, groups, pairs, budgetMs, interrupted);
    }
    // The same where the reference runs its own number of work groups (a pinned pattern of
    // other sizes).
    bool advance(Program kernel, std::uint32_t kernelGroups, Program reference,
                 std::uint32_t referenceGroups, int pairs, float budgetMs,
                 const Interruption& interrupted = nullptr);
    // Reads the results that have arrived, oldest first; with wait, all of them.
    void collect(bool wait = false);
    // One whole step, its results waited for. Stops early when stop becomes true, keeping the
    // pairs timed. Returns the pairs timed.
    int step(Program kernel, Program reference, std::uint32_t groups, int pairs, float budgetMs,
             const std::atomic<bool>* stop = nullptr);
    // GPU time of the timed dispatches read in this series, steps under way included (not the
    // halves input dropped).
    double readGpuMs() const { return readMs; }
    // The pairs of the last step that became a run.
    int lastStepPairs() const { return lastPairs; }
    // Whether a step is under way or results are still to be read.
    bool busy() const { return !steps.empty(); }
    // Drops the step under way and the results not yet read, and empties the series: what
    // follows a change must not mix with what came before.
    void restart();
    // Some drivers (llvmpipe) make a program's machine code at its first dispatch: every program
    // runs once untimed before its first timed dispatch. After a build the new programs are new
    // to the engine; this forgets the ones it has run.
    void forgetWarmUps() { warmed.clear(); }
    // A program whose first dispatch was made elsewhere (another context of the share group).
    void markWarm(Program program) { warmed.insert(program); }
    bool isWarm(Program program) const { return warmed.count(program) != 0; }
    // Pairs dispatched whose steps have not reached the series yet, and of them those of the
    // step under way (0 when none is).
    std::size_t pairsPending() const;
    int pairsOfStepUnderWay() const;

private:
    struct Step {
        std::vector<float> kernelMs;
        std::vector<float> referenceMs;
        int pairs = 0;
        std::size_t unread = 0;
        bool complete = false;
    };
    struct Dispatch {
        std::size_t slot;
        std::uint64_t step;
        bool reference;
        // Half of a pair that input interrupted: its result is read and forgotten.
        bool dropped = false;
    };

    void issue(Program program, bool reference, std::uint32_t groups);
    // Reads the oldest result, waiting for it when asked; false when it has not arrived.
    bool readOldest(bool wait);
    // Hands complete steps whose results are all read to the series.
    void finishSteps();
    // A pair's GPU time as measured so far in this series; waits for the first pair's results
    // when none has been read, since a step cannot be planned without it.
    double pairEstimateMs(bool withReference);

    DispatchClock& clock;
    TimingSeries timings;
    // Steps not yet handed to the series, oldest first; the number of the front one.
    std::deque<Step> steps;
    std::uint64_t frontStep = 0;
    std::deque<Dispatch> inFlight;
    std::uint64_t issued = 0;
    // Results read in this series, for the budget's estimate.
    double readMs = 0.0;
    std::uint64_t readDispatches = 0;
    int lastPairs = 0;
    // Which side leads the next pair.
    bool referenceFirst = false;
    std::set<Program> warmed;
};

} // namespace tessel
