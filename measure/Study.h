#pragma once

#include "experiments/Pattern.h"
#include "measure/StudyRow.h"
#include "measure/TimingEngine.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessel {

// What the model alone says of a pattern in a row: its kernel, sizes, figures and shape, no
// timing. typedIndex: the custom index as typed, the canonical one when empty.
StudyRow modelRow(const Pattern& pattern, const KernelAccess& model,
                  const std::string& typedIndex = "");
// The same from the figures of every load alone (KernelAccess::cost), without the picture's
// traces: the model at its speed.
StudyRow modelRow(const Pattern& pattern, const CostFigures& cost,
                  const std::string& typedIndex = "");

// One pattern, measured: its model, worked out once, its own timing engine over the clock it is
// given (a study's dispatches use that clock's slots alone), the programs it times, and the
// shader clock's figures. GL-free: whoever builds the programs hands their names over.
class Study {
public:
    using Program = DispatchClock::Program;

    // Models the pattern; the clock must outlive the study.
    Study(const Pattern& pattern, DispatchClock& clock);

    const Pattern& pattern() const { return measured; }
    const KernelAccess& access() const { return *model; }
    // Shared with whoever shows the model, so that a picture never outlives what it reads.
    std::shared_ptr<const KernelAccess> sharedAccess() const { return model; }
    // The model with the loads of that wave of work group 0 kept for the picture, the worst
    // for none; its work group's figures stay as they are.
    void showWave(std::optional<std::size_t> wave);
    // The reference's own passes per load over all of its loads; where the kernel is its own
    // reference the study's model says it already.
    double referencePasses() const;
    // The fewest passes a load of the reference could take, averaged likewise: 1 for one word a
    // lane, more where wide elements or a wave beyond the banks need phases.
    double referenceFewestPasses() const;
    // A reference that reads no shared memory (the buffer kernels') has no banks to conflict in.
    bool referenceReadsShared() const;
    bool referenceConflictFree() const;

    // The programs of the kernel and of its reference; the same program twice for a kernel
    // that is its own reference. The owners keep the programs alive while the study may time
    // them, and while a warm-up it handed them to runs (a program deleted under a dispatch on
    // another context crashes the driver).
    using Owner = std::shared_ptr<const void>;
    void usePrograms(Program kernel, Program reference, std::vector<Owner> owners = {});
    const std::vector<Owner>& programOwners() const { return owners; }
    bool hasPrograms() const { return kernelProgram != 0; }
    // The programs it times whose first dispatch it has not made, each once, now counted as
    // made: the caller makes it elsewhere before this study's next step. None while no step can
    // be taken.
    std::vector<Program> takeWarmUps();
    // Whether a step can be taken: programs given, a work group to run and room in the series
    // (within the pair limit, where one is set).
    bool measurable() const;
    // At most this many pairs in the series: a step never takes it past them.
    void limitPairs(std::size_t most) { pairLimit = most; }
    // The reference dispatched with work groups of its own rather than the pattern's: a pinned
    // pattern of other sizes standing as the reference. No step is taken while either side
    // runs no work group.
    void referenceRuns(std::uint32_t groups) { referenceGroups = groups; }
    std::uint32_t referenceWorkGroups() const {
        return referenceGroups ? *referenceGroups : measured.workGroups();
    }
    // Advances the step under way, as TimingEngine::advance does.
    bool advance(int pairs, float budgetMs,
                 const TimingEngine::Interruption& interrupted = nullptr);
    TimingEngine& engine() { return timing; }
    const TimingEngine& engine() const { return timing; }
    const TimingSeries& series() const { return timing.series(); }

    // The custom index as the user typed it, for the row; the pattern holds its canonical text.
    std::string typedIndex;
    // Medians of the shader clock, where they were measured.
    std::optional<double> cyclesPerLoad;
    std::optional<double> referenceCyclesPerLoad;

    // The study as a row: the pattern, the model's figures, the single dispatches' times and the
    // steps' statistics, the ratio to the reference, the cycles. The GL implementation and the
    // recording are the caller's to add.
    StudyRow row() const;

private:
    Pattern measured;
    std::shared_ptr<const KernelAccess> model;
    TimingEngine timing;
    Program kernelProgram = 0;
    Program referenceProgram = 0;
    std::vector<Owner> owners;
    std::size_t pairLimit = 0;
    std::optional<std::uint32_t> referenceGroups;
};

// "not conflict-free at these sizes: 1.0037 passes a load on average", the passes with the
// decimals that set them apart from the fewest (2 to 6), and the fewest where they exceed 1.
std::string notConflictFreeText(double passes, double fewest);

// The studies one loop measures, taking turns: each is given the loop's measuring time one whole
// step at a time, kernel and reference alternating within it as a lone study's do, so that two
// studies measured together each see the same conditions in turn.
class StudyTurns {
public:
    void add(Study& study);
    void remove(const Study& study);
    void clear() { studies.clear(), turn = 0; }
    const std::vector<Study*>& members() const { return studies; }
    // Whether any study can take a step.
    bool measurable() const;
    // Advances the study whose turn it is; when its step has all its pairs, the turn passes to
    // the next study that can take one. Returns whether a step was completed.
    bool advance(int pairs, float budgetMs,
                 const TimingEngine::Interruption& interrupted = nullptr);
    // The study whose step is under way or comes next; null when none can take one.
    Study* current() const;

private:
    std::vector<Study*> studies;
    std::size_t turn = 0;
};

} // namespace tessel
