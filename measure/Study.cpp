#include "measure/Study.h"

#include "experiments/KernelTable.h"
#include "measure/RatioEstimate.h"

#include <algorithm>
#include <charconv>

namespace tessel {
namespace {

// A time measured as a float, as the double that its shortest text reads as: 36.954887, not the
// 36.95488739013672 the float itself is as a double.
double tidy(float value) {
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    double tidied = value;
    std::from_chars(text, written.ptr, tidied);
    return tidied;
}

} // namespace

Study::Study(const Pattern& pattern, DispatchClock& clock)
    : measured(pattern), model(std::make_shared<const KernelAccess>(pattern.access())),
      timing(clock) {}

void Study::showWave(std::optional<std::size_t> wave) {
    const std::size_t wanted = wave ? std::min(*wave, model->waveCount() - 1) : model->worstWave();
    if (wanted != model->shownWave()) {
        model = std::make_shared<const KernelAccess>(measured.kernel, measured.parameters,
                                                     measured.banks, measured.wave, wanted);
    }
}

double Study::referencePasses() const {
    if (measured.isOwnReference()) {
        return model->meanPasses();
    }
    return measured.reference().access().meanPasses();
}

double Study::referenceFewestPasses() const {
    if (measured.isOwnReference()) {
        return model->meanFewestPasses();
    }
    return measured.reference().access().meanFewestPasses();
}

bool Study::referenceReadsShared() const {
    return kernelInfo(measured.isOwnReference() ? measured.kernel : measured.reference().kernel)
        .readsShared;
}

bool Study::referenceConflictFree() const {
    return !referenceReadsShared() || referencePasses() <= referenceFewestPasses();
}

std::string notConflictFreeText(double passes, double fewest) {
    int decimals = 2;
    while (decimals < 6 && fixedText(passes, decimals) == fixedText(fewest, decimals)) {
        ++decimals;
    }
    return "not conflict-free at these sizes: " + fixedText(passes, decimals) +
           " passes a load on average" +
           (fewest > 1.0 ? ", " + fixedText(fewest, 2) + " at the least" : std::string());
}

void Study::usePrograms(Program kernel, Program reference, std::vector<Owner> programOwners) {
    kernelProgram = kernel;
    referenceProgram = reference;
    owners = std::move(programOwners);
}

std::vector<Study::Program> Study::takeWarmUps() {
    std::vector<Program> cold;
    if (!measurable()) {
        return cold;
    }
    for (const Program program : {kernelProgram, referenceProgram}) {
        if (program != 0 && !timing.isWarm(program)) {
            cold.push_back(program);
            timing.markWarm(program);
        }
    }
    return cold;
}

bool Study::measurable() const {
    return hasPrograms() && measured.workGroups() > 0 && referenceWorkGroups() > 0 &&
           !timing.series().full() &&
           (pairLimit == 0 || timing.series().kernelSamples().size() < pairLimit);
}

bool Study::advance(int pairs, float budgetMs, const TimingEngine::Interruption& interrupted) {
    if (pairLimit != 0) {
        // Dispatched pairs count before they reach the series: a loop takes several steps
        // between two looks at the series.
        const std::size_t taken = timing.series().kernelSamples().size() + timing.pairsPending();
        const std::size_t left = taken < pairLimit ? pairLimit - taken : 0;
        const std::size_t most = static_cast<std::size_t>(timing.pairsOfStepUnderWay()) + left;
        if (most == 0) {
            // Nothing more to dispatch: what is still out reaches the series as it arrives.
            timing.collect();
            return false;
        }
        pairs = static_cast<int>(std::min(static_cast<std::size_t>(pairs), most));
    }
    return timing.advance(kernelProgram, measured.workGroups(), referenceProgram,
                          referenceWorkGroups(), pairs, budgetMs, interrupted);
}

namespace {

StudyRow modelRowOf(const Pattern& pattern, int degree, double meanPasses, double meanFewest,
                    const AccessShape& shape, const std::string& typedIndex) {
    const KernelInfo& info = kernelInfo(pattern.kernel);
    const KernelParameters& p = pattern.parameters;
    StudyRow r;
    r.kernel = info.name;
    r.pattern = info.pattern;
    r.base = p.baseIndex;
    r.stride = p.stride;
    r.sharedSize = p.sharedSize;
    r.localSize = p.localSize;
    r.banks = pattern.banks;
    r.groups = pattern.workGroups();
    // A storage buffer has no banks: its kernels' figures would describe nothing they do.
    if (info.readsShared) {
        r.predictedDegree = degree;
        r.meanPasses = meanPasses;
        r.minPasses = meanFewest;
    }
    r.elementBits = shape.elementBits;
    r.access = accessKindName(shape.kind);
    r.wave = pattern.lanes();
    if (info.inputs == KernelInputs::Expression) {
        r.expression = typedIndex.empty() ? p.expression : typedIndex;
        r.width = p.width;
    }
    return r;
}

} // namespace

StudyRow modelRow(const Pattern& pattern, const KernelAccess& model,
                  const std::string& typedIndex) {
    return modelRowOf(pattern, model.degree(), model.meanPasses(), model.meanFewestPasses(),
                      model.shape(), typedIndex);
}

StudyRow modelRow(const Pattern& pattern, const CostFigures& cost, const std::string& typedIndex) {
    const AccessShape shape =
        programParameters(pattern.kernel, pattern.parameters).shape(pattern.wave);
    return modelRowOf(pattern, cost.worstDegree, cost.meanPasses(), cost.meanFewestPasses(), shape,
                      typedIndex);
}

StudyRow Study::row() const {
    StudyRow r = modelRow(measured, *model, typedIndex);
    const TimingSeries& s = timing.series();
    const RunStatistics& steps = s.steps();
    r.steps = steps.runs();
    if (r.steps > 0) {
        r.stepMedianMs = tidy(steps.median());
        r.stepMinMs = tidy(steps.min());
        r.stepMaxMs = tidy(steps.max());
        r.stepAverageMs = tidy(steps.average());
    }
    const std::vector<float>& samples = s.kernelSamples();
    r.runs = static_cast<std::int32_t>(samples.size());
    if (!samples.empty()) {
        r.medianMs = tidy(static_cast<float>(medianOf(samples)));
        r.minMs = tidy(*std::min_element(samples.begin(), samples.end()));
        r.maxMs = tidy(*std::max_element(samples.begin(), samples.end()));
    }
    if (r.runs > 0) {
        r.referenceMedianMs = tidy(static_cast<float>(medianOf(s.referenceSamples())));
        r.ratio = pairedRatio(s.kernelSamples(), s.referenceSamples());
    }
    r.cyclesPerLoad = cyclesPerLoad;
    r.referenceCyclesPerLoad = referenceCyclesPerLoad;
    return r;
}

void StudyTurns::add(Study& study) {
    if (std::find(studies.begin(), studies.end(), &study) == studies.end()) {
        studies.push_back(&study);
    }
}

void StudyTurns::remove(const Study& study) {
    const auto at = std::find(studies.begin(), studies.end(), &study);
    if (at != studies.end()) {
        studies.erase(at);
        turn = studies.empty() ? 0 : turn % studies.size();
    }
}

bool StudyTurns::measurable() const {
    return current() != nullptr;
}

Study* StudyTurns::current() const {
    for (std::size_t i = 0; i < studies.size(); ++i) {
        Study* study = studies[(turn + i) % studies.size()];
        if (study->measurable()) {
            return study;
        }
    }
    return nullptr;
}

bool StudyTurns::advance(int pairs, float budgetMs, const TimingEngine::Interruption& interrupted) {
    Study* study = current();
    if (study == nullptr) {
        return false;
    }
    turn = static_cast<std::size_t>(std::find(studies.begin(), studies.end(), study) -
                                    studies.begin());
    if (!study->advance(pairs, budgetMs, interrupted)) {
        return false;
    }
    turn = (turn + 1) % studies.size();
    return true;
}

} // namespace tessel
