#include "app/Workbench.h"

#include "gui/ChosenLook.h"

#include "app/RunEnvironment.h"
#include "platform/ContextThreads.h"

#include <chrono>
#include <iostream>

namespace tessel {
namespace {

// GPU time one measuring step may spend on timed dispatches.
constexpr float stepBudgetMs = 500.0f;
// Kernel dispatches timed a step, each beside one of its reference: one run of the statistics.
constexpr int dispatchesPerStep = 5;
// The precision of the answer the window waits for before it measures cycles.
constexpr double answerPrecision = 0.02;

} // namespace

Workbench::Workbench(Window& window, const std::string& shaderFolder, const Choices& initial,
                     SettingsKeeper* keeper)
    : window(window), chosen(initial), keeper(keeper), builder(shaderFolder), programs(builder),
      kernelSet(programs), conflictPicture(window), clockProbe(programs) {
    // The first frame shows no timing: the kernels are built after it (prepareKernels).
    beginStudy();
    comparePinned();
    measured.renderer = currentRenderer();
    measured.softwareRenderer = isSoftwareRenderer(measured.renderer.renderer);
    measured.clockAvailable = ClockProbe::available();
    seriesStart = glfwGetTime();
    describeSelection();
}

Workbench::~Workbench() {
    awaitWarming();
}

void Workbench::frameShown() {
    answerShown = withinPrecision(chosenStudy->series().ratio(), answerPrecision);
}

const std::vector<StudyRow>& Workbench::scanRows() const {
    // A scan under way saves the values done so far.
    return scanRun ? scanRun->rows() : lastScanRows;
}

const ConflictPicture* Workbench::pinnedPicture() const {
    return comparison ? comparison->picture.get() : nullptr;
}

void Workbench::keepChoices() {
    if (keeper == nullptr) {
        return;
    }
    if (const std::string error = keeper->keep(chosen); !error.empty()) {
        strip.post(error, true, glfwGetTime());
        std::cerr << "WAR: " << error << '\n';
    }
}

void Workbench::prepareKernels() {
    if (!threadsStarted) {
        // Builds from now on compile side by side; the first frame did not wait for the
        // contexts.
        builder.useThreads(window.contextThreads());
        threadsStarted = true;
    }
    if (kernelSet.built()) {
        return;
    }
    awaitWarming();
    // The chosen experiment's kernels only: the others are built when they are chosen.
    kernelSet.rebuild(chosen.parameters(), kernelsOf(chosen.experiment));
    attachPrograms();
    attachComparison();
    warmAside();
}

void Workbench::warmAside() {
    // Not before the threads have started: the first frame does not wait for them.
    if (ContextThreads* threads = threadsStarted ? window.contextThreads() : nullptr) {
        warmUps.start(*threads, turns.members());
    }
}

void Workbench::awaitWarming() {
    warmUps.await(turns.members());
}

bool Workbench::measuring() const {
    return !chosen.paused && turns.measurable();
}

Workbench::Applied Workbench::apply(const Choices& next) {
    Applied applied;
    if (next == chosen) {
        return applied;
    }
    const bool newSeries = next.measuresOtherThan(chosen);
    // The custom kernels are built while their experiment is chosen: a change there that leaves
    // a thread of the typed index without a value (a stride of 0 under "tid / stride") is not
    // applied, and said once.
    if (const std::string fault = newSeries ? next.blockingFault() : ""; !fault.empty()) {
        const std::string message = "not applied: " + fault;
        if (message != lastRefusal) {
            strip.post(message, true, glfwGetTime());
            std::cerr << "WAR: " << message << '\n';
        }
        lastRefusal = message;
        return applied;
    }
    lastRefusal.clear();
    const bool compiledChanged =
        next.parameters() != chosen.parameters() || next.experiment != chosen.experiment;
    const bool loadPicked = next.shownLoad != chosen.shownLoad;
    const bool phasePicked = next.shownPhase != chosen.shownPhase;
    const bool wavePicked = next.shownWave != chosen.shownWave;
    const bool themeChanged = next.theme != chosen.theme;
    const bool lookChanged =
        next.palette != chosen.palette || next.numbers != chosen.numbers || themeChanged;
    const bool pinChanged = next.pinnedA != chosen.pinnedA;
    chosen = next;
    // Written as it changes, here where every change passes, not looked at every frame.
    keepChoices();
    applied.themeChanged = themeChanged;
    applied.newSeries = newSeries;
    if (!newSeries) {
        // Another load of the same kernel: the same series, another picture. A pause changes
        // neither.
        if (wavePicked) {
            chosenStudy->showWave(chosen.shownWave);
        }
        if (pinChanged) {
            comparePinned();
        } else if (loadPicked || phasePicked || wavePicked || lookChanged) {
            showPicture();
        }
        return applied;
    }
    // Another kernel or value starts at its first load.
    if (!loadPicked) {
        chosen.shownLoad = 0;
    }
    if (!phasePicked) {
        chosen.shownPhase = 0;
    }
    // Another kernel or value shows its worst wave.
    if (!wavePicked) {
        chosen.shownWave.reset();
    }
    endSeries();
    // Before the first build, the build to come takes the new choices.
    if (compiledChanged && kernelSet.built()) {
        kernelSet.rebuild(chosen.parameters(), kernelsOf(chosen.experiment));
    }
    beginStudy();
    comparePinned();
    describeSelection();
    return applied;
}

void Workbench::comparePinned() {
    if (!chosen.pinnedA) {
        comparison.reset();
    } else {
        // A's model and picture stand while A does; only B's timing against it starts anew.
        const Pattern a = chosen.withPattern(*chosen.pinnedA).pattern();
        if (!comparison || !(comparison->pattern == a)) {
            PinnedComparison c;
            c.pattern = a;
            c.picture = std::make_unique<ConflictPicture>(window);
            c.model = std::make_shared<const KernelAccess>(a.access());
            comparison = std::move(c);
        }
        // B's kernel timed in pairs against A's, which stands as its reference.
        comparison->study = std::make_unique<Study>(chosenStudy->pattern(), dispatchClock);
        attachComparison();
    }
    resetTurns();
    framePictures();
}

void Workbench::attachComparison() {
    if (!comparison || !kernelSet.built()) {
        return;
    }
    comparison->programA =
        programs.program({comparison->pattern.kernel, comparison->pattern.parameters});
    const auto programB = kernelSet.sharedProgram(chosen.kernel);
    comparison->study->usePrograms(programB->name(), comparison->programA->name(),
                                   {programB, comparison->programA});
    // A is timed as it runs on its own, whatever B's sizes.
    comparison->study->referenceRuns(comparison->pattern.workGroups());
}

void Workbench::resetTurns() {
    turns.clear();
    // A scan has the loop's measuring time to itself while it runs.
    if (scanRun) {
        turns.add(scanRun->study());
    } else {
        turns.add(*chosenStudy);
        if (comparison) {
            turns.add(*comparison->study);
        }
    }
    warmAside();
}

void Workbench::startScan(const ScanRequest& request) {
    WindowScan::Plan plan = WindowScan::plan(chosen, request);
    if (!plan.refusal.empty()) {
        strip.post(plan.refusal, true, glfwGetTime());
        std::cerr << "WAR: " << plan.refusal << '\n';
        return;
    }
    if (!plan.note.empty()) {
        strip.post(plan.note, false, glfwGetTime());
        std::cerr << "INF: scan: " << plan.note << '\n';
    }
    scanModels = std::make_unique<ScanModels>(plan.patterns);
    scanRun = std::make_unique<WindowScan>(std::move(plan), measured.scan, programs, dispatchClock,
                                           measured.renderer);
    resetTurns();
}

void Workbench::advanceScan() {
    // The chart fills in as the models are made, during the scan and after it.
    if (scanModels) {
        for (const ScanModels::Figures& f : scanModels->takeFinished()) {
            ScanPoint& modelled = measured.scan.points[f.index];
            modelled.degree = f.degree;
            modelled.meanPasses = f.meanPasses;
            modelled.modelled = true;
        }
        if (scanModels->done()) {
            scanModels.reset();
        }
    }
    if (!scanRun) {
        return;
    }
    const WindowScan::Step step = scanRun->advance();
    if (step == WindowScan::Step::NextValue) {
        resetTurns();
    } else if (step == WindowScan::Step::Done) {
        stopScan();
    }
}

void Workbench::stopScan() {
    if (!scanRun) {
        return;
    }
    lastScanRows = scanRun->takeRows();
    scanRun.reset();
    measured.scan.current.reset();
    resetTurns();
}

std::string Workbench::comparisonLine() const {
    if (!comparison) {
        return "";
    }
    // Either side running nothing leaves nothing to compare.
    if (comparison->pattern.workGroups() == 0 || chosen.workGroups() == 0) {
        return std::string("B against A: not compared, as ") +
               (comparison->pattern.workGroups() == 0 ? "A" : "B") + " runs no work group";
    }
    const TimingSeries& series = comparison->study->series();
    if (!series.ratio().valid) {
        return "B against A: no runs yet";
    }
    return withTimingNote("B takes " +
                              ratioSentence(series.ratio(), "the time of A",
                                            static_cast<std::size_t>(series.steps().runs())),
                          measured.renderer);
}

std::string Workbench::answerInView() const {
    // Where nothing runs, or the kernel is its own reference, there is no ratio to show.
    std::string answer;
    if (!measured.noWorkGroups.empty()) {
        // Said above the picture, not only in the settings' panel below the fold.
        answer = measured.noWorkGroups + "; nothing is timed or recorded";
    } else if (!measured.selectionIsReference) {
        const TimingSeries& series = chosenStudy->series();
        answer = answerLine(series.ratio(), static_cast<std::size_t>(series.steps().runs()),
                            measured.referenceConflictFree());
        if (series.ratio().valid) {
            answer = withTimingNote(answer, measured.renderer);
        }
    }
    if (comparison) {
        answer = "B: " + (answer.empty() ? std::string() : answer + "; ") + comparisonLine();
    }
    return answer;
}

void Workbench::showPicture() {
    const PictureLook look = lookOf(chosen);
    conflictPicture.show(chosenStudy->access().shownRequest(chosen.shownLoad, chosen.expression),
                         look, window);
    if (comparison) {
        // A keeps its first load: the load stepper is B's.
        comparison->picture->show(comparison->model->shownRequest(0, chosen.pinnedA->expression),
                                  look, window);
    }
    ++bands;
}

void Workbench::beginStudy() {
    chosenStudy = std::make_unique<Study>(chosen.pattern(), dispatchClock);
    chosenStudy->typedIndex = chosen.expression;
    chosenStudy->showWave(chosen.shownWave);
    attachPrograms();
    resetTurns();
    lastCycleTime = -1.0;
    // Nothing timed yet: no step has been cut short.
    measured.dispatchesTimed = 0;
}

void Workbench::attachPrograms() {
    if (kernelSet.built()) {
        const auto kernel = kernelSet.sharedProgram(chosen.kernel);
        const auto reference = kernelSet.sharedReference(chosen.kernel);
        chosenStudy->usePrograms(kernel->name(), reference->name(), {kernel, reference});
    }
}

void Workbench::describeSelection() {
    const Study& study = *chosenStudy;
    measured.selectionIsReference = study.pattern().isOwnReference();
    measured.loadKind = kernelInfo(chosen.kernel).readsShared ? "shared load" : "buffer load";
    // Where the kernel is its own reference, the study's model says it already.
    measured.referencePasses = study.referencePasses();
    measured.referenceFewestPasses = study.referenceFewestPasses();
    measured.referenceReadsShared = study.referenceReadsShared();
    // Said for the kernel chosen, whether or not anything runs to measure it.
    measured.clockApplies = ClockProbe::appliesTo(study.pattern().kernel);
    if (chosen.workGroups() == 0) {
        // Nothing would run: nothing is timed or recorded, and the window says why.
        measured.noWorkGroups = "no work group runs: shared size " + chosen.sharedSize.text +
                                " is below local size " + chosen.localSize.text;
    } else {
        measured.noWorkGroups.clear();
    }
}

void Workbench::measureStep(const TimingEngine::Interruption& interrupted) {
    // Input is looked at while the machine code is being made, as between dispatches.
    constexpr auto inputCheck = std::chrono::milliseconds(2);
    if (!warmUps.ready(inputCheck)) {
        return;
    }
    awaitWarming();
    Study* study = turns.current();
    // A slow kernel is timed fewer times a step: the engine times another pair only while the
    // step's projected GPU time stays in budget.
    if (study == nullptr || !turns.advance(dispatchesPerStep, stepBudgetMs, interrupted)) {
        return;
    }
    measured.dispatchesTimed = study->engine().lastStepPairs();
    measured.dispatchesPlanned = dispatchesPerStep;
    // The clock variants run the whole workload too: not while a kernel is slow.
    if (study == chosenStudy.get() && study->series().lastStepMean() * 2.0f <= stepBudgetMs) {
        measureCycles(*study);
    }
}

void Workbench::endSeries() {
    // A new series follows a change, often a rebuild.
    const double now = glfwGetTime();
    // Only a series that stood a while is worth a row: typing 32 passes through stride 3.
    constexpr double secondsWorthKeeping = 1.0;
    constexpr std::int32_t runsWorthKeeping = 10;
    if (now - seriesStart >= secondsWorthKeeping &&
        chosenStudy->series().steps().runs() >= runsWorthKeeping) {
        measured.history.add(chosenStudy->row());
    }
    seriesStart = now;
}

void Workbench::measureCycles(Study& study) {
    const Pattern& pattern = study.pattern();
    measured.clockApplies = ClockProbe::appliesTo(pattern.kernel);
    if (!measured.clockAvailable || !measured.clockApplies) {
        return;
    }
    // Outside the timed spans, once a series: each figure is already the median of many clock
    // runs. The clock variants are built for the parameters at hand, so none is built before
    // they have stood for two seconds: typing a number would otherwise build one for every
    // keystroke. Their build and whole dispatches would delay the series' first answer, so they
    // wait until a frame has shown it (its ratio to 2 %), or ten seconds where it is slow to come.
    const double now = glfwGetTime();
    if (lastCycleTime < 0.0) {
        lastCycleTime = now;
    }
    const double stood = now - lastCycleTime;
    if (stood < 2.0 || (!answerShown && stood < 10.0) ||
        (study.cyclesPerLoad && study.referenceCyclesPerLoad)) {
        return;
    }
    const Pattern reference = pattern.reference();
    const GLuint groups = pattern.workGroups();
    study.cyclesPerLoad =
        clockProbe.measure(pattern.kernel, pattern.parameters, dispatchClock.dataBuffer(), groups);
    study.referenceCyclesPerLoad = clockProbe.measure(reference.kernel, reference.parameters,
                                                      dispatchClock.dataBuffer(), groups);
}

StudyRow Workbench::chosenRow() const {
    StudyRow row = chosenStudy->row();
    if (comparison) {
        const Study& a = *comparison->study;
        StudyRow::AgainstA against;
        const Pattern& pattern = comparison->pattern;
        against.kernel = kernelInfo(pattern.kernel).name;
        against.base = pattern.parameters.baseIndex;
        against.stride = pattern.parameters.stride;
        if (kernelInfo(pattern.kernel).inputs == KernelInputs::Expression) {
            against.expression = chosen.pinnedA->expression;
            against.width = pattern.parameters.width;
        }
        against.ratio = a.series().ratio();
        row.againstA = against;
    }
    return row;
}

void Workbench::reportExport(const ExportOutcome& outcome) {
    measured.exportFailed = !outcome.error.empty();
    measured.exportMessage = outcome.error.empty() ? "saved " + outcome.saved : outcome.error;
    strip.post(measured.exportMessage, measured.exportFailed, glfwGetTime());
    std::cerr << (outcome.error.empty() ? "INF: " : "WAR: ") << measured.exportMessage << '\n';
}

void Workbench::placePictures(float left) {
    picturesLeft = left;
    framePictures();
}

void Workbench::layoutPictures() {
    conflictPicture.layout(window);
    if (comparison) {
        comparison->picture->layout(window);
    }
}

void Workbench::framePictures() {
    const float left = picturesLeft;
    if (comparison) {
        // A and B side by side, A on the left, each with its caption and legend.
        const float middle = (left + PictureFrame::spanRight) / 2.0f;
        comparison->picture->setFrame(window, PictureFrame::within(left, middle, "A"));
        conflictPicture.setFrame(window, PictureFrame::within(middle, PictureFrame::spanRight, ""));
    } else {
        conflictPicture.setFrame(window, PictureFrame::within(left, PictureFrame::spanRight, ""));
    }
    showPicture();
}

} // namespace tessel
