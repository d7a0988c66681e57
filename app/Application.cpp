#include "app/Application.h"

#include "app/ProgramShaders.h"

#include "app/PictureExport.h"
#include "app/RunEnvironment.h"
#include "experiments/ValueRange.h"
#include "files/Csv.h"
#include "files/Exporter.h"
#include "files/SettingsFile.h"
#include "files/SweepReport.h"
#include "files/WidgetMapFile.h"
#include "platform/CloseSignals.h"
#include "platform/ContextThreads.h"
#include "platform/Diagnostics.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <malloc.h>
#include <stdexcept>
#include <unistd.h>
#include <utility>

namespace tessel {
namespace {

// A scan's value is measured until its answer stands, or for this many pairs at most.
constexpr std::size_t mostScanPairs = 200;

// GPU time one measuring step may spend on timed dispatches.
constexpr float stepBudgetMs = 500.0f;
// Kernel dispatches timed a step, each beside one of its reference: one run of the statistics.
constexpr int dispatchesPerStep = 5;
// While measuring, the GUI is drawn this often, so that the figures visibly move; in between the
// loop measures. Where a redraw is slow (a software renderer: about 12 ms) it comes less often,
// so that drawing takes no more than a sixtieth of the time, but at least once a second.
constexpr double redrawPeriod = 0.2;
constexpr double longestRedrawPeriod = 1.0;
constexpr double drawingShareInverse = 60.0;
// Input is drawn at once, but no more often than a 60 Hz screen shows frames.
constexpr double shortestRedrawPeriod = 1.0 / 60.0;
// Frames drawn after input, for what the GUI settles a frame later (a release, a hover).
constexpr int settleFrames = 2;
// Resting, the loop still looks at the window this often: one destroyed from outside must be
// noticed.
constexpr double restCheckPeriod = 0.5;
// The precision of the answer the window waits for before it measures cycles.
constexpr double answerPrecision = 0.02;
// The widest the settings window can be made, as a fraction of the client width.
constexpr float widestSettings = 0.5f;

} // namespace

Application::Application(Window& window, const std::string& shaderFolder, const Choices& initial,
                         SettingsKeeper* keeper)
    : window(window), chosen(initial), keeper(keeper),
      settingsRect(window, 0.0f, 0.0f, 0.28f, 1.0f), gui(window), builder(shaderFolder),
      programs(builder), kernelSet(programs), bandRenderer(shaderFolder), conflictPicture(window),
      clockProbe(programs) {
    // The first frame shows no timing: the kernels are built after it (prepareKernels).
    beginStudy();
    comparePinned();
    window.onResize = [this](int, int) {
        settingsRect.update(this->window);
        conflictPicture.layout(this->window);
        if (comparison) {
            comparison->picture->layout(this->window);
        }
        trimAfter = glfwGetTime() + 0.5;
        resized = true;
    };
    applyTheme();
    measured.renderer = currentRenderer();
    measured.softwareRenderer = isSoftwareRenderer(measured.renderer.renderer);
    measured.clockAvailable = ClockProbe::available();
    if (const char* path = std::getenv("BANK_CONFLICTS_WIDGETS"); path != nullptr) {
        widgetMapPath = path;
    }
    seriesStart = glfwGetTime();
    describeSelection();
}

Application::~Application() {
    // The resize handler refers to this object.
    window.onResize = nullptr;
    awaitWarming();
}

void Application::run() {
    while (window.isOpen()) {
        frame();
    }
    // What the user did just before closing still counts: a size confirmed with Enter, Ctrl+S,
    // F12. The queue hands it out a frame at a time; a bound keeps the close prompt whatever
    // keeps arriving.
    for (int drained = 0; drained < 64 && !window.input().empty(); ++drained) {
        renderFrame();
    }
}

void Application::frame() {
    renderFrame();
    prepareKernels();
    // Resizes and rebuilds free many blocks of the driver's that the C library keeps for reuse:
    // once things have settled for a moment, they are given back to the system.
    if (trimAfter > 0.0 && glfwGetTime() >= trimAfter) {
        trimAfter = 0.0;
        malloc_trim(0);
    }
    advanceScan();
    if (measuring()) {
        measureUntilRedraw();
    } else {
        rest();
    }
}

void Application::keepChoices() {
    if (keeper == nullptr) {
        return;
    }
    if (const std::string error = keeper->keep(chosen); !error.empty()) {
        messages.post(error, true, glfwGetTime());
        std::cerr << "WAR: " << error << '\n';
    }
}

void Application::prepareKernels() {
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

void Application::warmAside() {
    // Not before the threads have started: the first frame does not wait for them.
    if (ContextThreads* threads = threadsStarted ? window.contextThreads() : nullptr) {
        warmUps.start(*threads, turns.members());
    }
}

void Application::awaitWarming() {
    warmUps.await(turns.members());
}

bool Application::measuring() const {
    return !chosen.paused && turns.measurable();
}

bool Application::redrawWanted() {
    refreshPending = window.takeRefresh() || refreshPending;
    return !window.input().empty() || refreshPending || framesToSettle > 0;
}

void Application::measureUntilRedraw() {
    const double period =
        std::clamp(drawSeconds * drawingShareInverse, redrawPeriod, longestRedrawPeriod);
    const double redrawAt = lastRedraw + period;
    // Asked before every dispatch: input waits for one dispatch at most. The periodic redraw
    // waits for the pair under way, which it would otherwise drop: with a dispatch of a tenth of
    // a second, every redraw cost a dispatch.
    const auto redrawDue = [&](bool pairUnderWay) {
        window.pollEvents();
        if (!window.isOpen() || redrawWanted()) {
            return true;
        }
        return !pairUnderWay && glfwGetTime() >= redrawAt;
    };
    while (measuring() && !redrawDue(false)) {
        measureStep(redrawDue);
    }
    // Frames for input come no closer than a 60 Hz screen shows them.
    const double wait = frameStart + shortestRedrawPeriod - glfwGetTime();
    if (wait > 0.0 && window.isOpen()) {
        window.waitEvents(wait);
    }
}

void Application::rest() {
    const double earliest = frameStart + shortestRedrawPeriod;
    // A timed text going away is drawn too.
    double untilNote = settingsWindow.secondsUntilChange();
    const double untilMessage = messages.secondsLeft(glfwGetTime());
    if (untilMessage >= 0.0 && (untilNote < 0.0 || untilMessage < untilNote)) {
        untilNote = untilMessage;
    }
    const double noteGoneAt = untilNote >= 0.0 ? glfwGetTime() + untilNote : -1.0;
    while (window.isOpen() && !measuring()) {
        const double now = glfwGetTime();
        if (redrawWanted()) {
            if (now >= earliest) {
                return;
            }
            window.waitEvents(earliest - now);
            continue;
        }
        if (noteGoneAt >= 0.0 && now >= noteGoneAt) {
            return;
        }
        const double wait =
            noteGoneAt >= 0.0 ? std::min(restCheckPeriod, noteGoneAt - now) : restCheckPeriod;
        window.waitEvents(wait);
        window.ensureAlive();
    }
}

void Application::renderFrame() {
    // Input of this frame, or a resize (windows that size themselves to their content follow a
    // frame later), asks for a few frames more; a window uncovered, or shown at the start, for
    // this one.
    if (!window.input().empty() || std::exchange(resized, false)) {
        framesToSettle = settleFrames;
    } else if (framesToSettle > 0) {
        --framesToSettle;
    }
    refreshPending = false;
    ++framesRendered;
    frameStart = glfwGetTime();
    // A window destroyed from outside is noticed before anything is drawn into it.
    window.ensureAlive();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gui.beginFrame(window);
    Gui::placeWindow(window, settingsRect);
    ImGui::Begin("SettingsWindow", nullptr, gui.settingsWindowFlags);
    Choices edited = settingsWindow.draw(chosen, *chosenStudy, measured);
    answerShown = withinPrecision(chosenStudy->series().ratio(), answerPrecision);
    ImGui::End();
    // Widened by its right edge up to half the window, never narrower than at the start.
    const auto clientWidth = static_cast<float>(window.width());
    if (const auto dragged =
            Gui::draggedEdge(window, static_cast<float>(settingsRect.width()), "##settings edge");
        dragged && clientWidth > 0.0f) {
        const float fraction =
            std::clamp(*dragged / clientWidth, PictureFrame::spanLeft, widestSettings);
        if (std::abs(fraction * clientWidth - static_cast<float>(settingsRect.width())) >= 1.0f) {
            widenSettings(fraction);
        }
    }
    if (Gui::savePressed()) {
        measured.saveRequested = true;
    }
    if (Gui::screenshotPressed()) {
        measured.screenshotRequested = true;
    }
    if (Gui::pictureExportPressed()) {
        measured.pictureRequested = true;
    }
    if (Gui::pausePressed()) {
        edited.paused = !edited.paused;
    }
    if (Gui::pinPressed()) {
        edited.pinnedA =
            edited.pinnedA ? std::nullopt : std::optional<PatternChoice>(edited.patternChoice());
    }
    const SettingsWindow::ScanAsk scanAsk = settingsWindow.takeScanAsk();
    if (scanAsk.stop) {
        stopScan();
    }
    if (scanAsk.start && !scanRun) {
        startScan(*scanAsk.start);
    }
    if (scanAsk.save) {
        saveScan();
    }
    const std::string note = settingsWindow.takeNote();
    if (!note.empty()) {
        messages.post(note, false, glfwGetTime());
        std::cerr << "INF: " << note << '\n';
    }
    const double applyStart = glfwGetTime();
    apply(edited);
    const double applySeconds = glfwGetTime() - applyStart;
    const float captionBottom =
        conflictPicture.drawCaption(window, gui.overlayWindowFlags, answerInView());
    conflictPicture.drawLegend(window, gui.overlayWindowFlags);
    conflictPicture.drawNodes(window, gui.nodeWindowFlags);
    if (comparison) {
        comparison->picture->drawCaption(window, gui.overlayWindowFlags, "A, pinned (F6 unpins)");
        comparison->picture->drawLegend(window, gui.overlayWindowFlags);
        comparison->picture->drawNodes(window, gui.nodeWindowFlags);
    }
    // The picture alone is taken from a frame without the strip over it.
    if (!measured.pictureRequested) {
        messages.draw(window, gui.overlayWindowFlags, glfwGetTime(), conflictPicture.frame(),
                      captionBottom);
    }
    // After this frame's change, so that bands and boxes show the same choices; beneath the GUI,
    // which is drawn as its frame ends.
    std::vector<const NodeGraph*> graphs{&conflictPicture.graph()};
    if (comparison) {
        graphs.push_back(&comparison->picture->graph());
    }
    bandRenderer.draw(graphs, bandsVersion);
    gui.endFrame();
    writeWidgets();
    // The back buffer holds what the swap is about to show.
    if (measured.screenshotRequested) {
        measured.screenshotRequested = false;
        saveScreenshot();
    }
    if (measured.pictureRequested) {
        measured.pictureRequested = false;
        savePicture();
    }
    window.ensureAlive();
    window.swapBuffers();
    lastRedraw = glfwGetTime();
    // A change's rebuild is no part of drawing; a screenshot is rare enough to count.
    drawSeconds = lastRedraw - frameStart - applySeconds;
    if (measured.saveRequested) {
        measured.saveRequested = false;
        saveCsv();
    }
    window.pollEvents();
}

void Application::apply(const Choices& next) {
    if (next == chosen) {
        return;
    }
    const bool newSeries = next.measuresOtherThan(chosen);
    // The custom kernels are built while their experiment is chosen: a change there that leaves
    // a thread of the typed index without a value (a stride of 0 under "tid / stride") is not
    // applied, and said once.
    if (const std::string fault = newSeries ? next.blockingFault() : ""; !fault.empty()) {
        const std::string message = "not applied: " + fault;
        if (message != lastRefusal) {
            messages.post(message, true, glfwGetTime());
            std::cerr << "WAR: " << message << '\n';
        }
        lastRefusal = message;
        return;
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
    if (themeChanged) {
        applyTheme();
    }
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
        return;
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
}

void Application::comparePinned() {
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
    layoutPictures();
}

void Application::attachComparison() {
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

void Application::resetTurns() {
    turns.clear();
    // A scan has the loop's measuring time to itself while it runs.
    if (scanRun) {
        turns.add(*scanRun->study);
    } else {
        turns.add(*chosenStudy);
        if (comparison) {
            turns.add(*comparison->study);
        }
    }
    warmAside();
}

void Application::startScan(const ScanRequest& request) {
    const std::string name = scanVariableName(request.variable);
    // "×2" as the sweep's "x2".
    std::string step = request.step;
    if (step.rfind("\xc3\x97", 0) == 0) {
        step = "x" + step.substr(2);
    }
    const std::string text = request.from + ":" + request.to + ":" + step;
    const RangeParse parsed = parseRange(text);
    std::string refusal;
    constexpr std::int64_t mostValues = 256;
    if (!parsed.range) {
        refusal = "'" + text + "': " + parsed.error;
    } else if (parsed.range->count() > mostValues) {
        refusal = std::to_string(parsed.range->count()) + " values; at most " +
                  std::to_string(mostValues);
    }
    ScanRun run;
    ScanState state;
    state.variable = request.variable;
    if (refusal.empty()) {
        for (const std::int32_t value : parsed.range->values()) {
            if (request.variable == ScanVariable::Width && (value < 1 || value > maxLocalSize)) {
                refusal = "width " + std::to_string(value) + " is not 1 to 1024";
                break;
            }
            const Choices c = withScanValue(chosen, request.variable, value);
            if (const std::string fault = c.blockingFault(); !fault.empty()) {
                refusal = name + " " + std::to_string(value) + ": " + fault;
                break;
            }
            ScanPoint point;
            point.value = value;
            state.points.push_back(point);
            run.values.push_back(c);
        }
    }
    if (!refusal.empty()) {
        const std::string message = "not scanned: " + name + " " + refusal;
        messages.post(message, true, glfwGetTime());
        std::cerr << "WAR: " << message << '\n';
        return;
    }
    // A value whose programs an earlier value has already is measured once, for both.
    std::vector<std::pair<ProgramRequest, ProgramRequest>> programsOf;
    std::vector<Pattern> patterns;
    for (const Choices& c : run.values) {
        const Pattern p = c.pattern();
        const Pattern r = p.reference();
        const ProgramRequest kernel{p.kernel, programParameters(p.kernel, p.parameters)};
        const ProgramRequest reference{r.kernel, programParameters(r.kernel, r.parameters)};
        std::size_t first = 0;
        while (first < programsOf.size() &&
               !(programsOf[first].first.kernel == kernel.kernel &&
                 programsOf[first].first.parameters == kernel.parameters &&
                 programsOf[first].second.kernel == reference.kernel &&
                 programsOf[first].second.parameters == reference.parameters)) {
            ++first;
        }
        run.measuredAs.push_back(first);
        programsOf.emplace_back(kernel, reference);
        patterns.push_back(p);
    }
    std::size_t distinct = 0;
    for (std::size_t i = 0; i < run.measuredAs.size(); ++i) {
        distinct += run.measuredAs[i] == i ? 1 : 0;
    }
    if (distinct < run.values.size()) {
        const std::string said = name + " does not reach " + kernelInfo(chosen.kernel).name +
                                 "'s program: " +
                                 (distinct == 1 ? std::string("measured once")
                                                : std::to_string(distinct) + " programs measured") +
                                 " for its " + std::to_string(run.values.size()) + " values";
        messages.post(said, false, glfwGetTime());
        std::cerr << "INF: scan: " << said << '\n';
    }
    scanModels = std::make_unique<ScanModels>(std::move(patterns));
    measured.scan = state;
    scanRun = std::move(run);
    beginScanValue(0);
}

void Application::beginScanValue(std::size_t index) {
    ScanRun& run = *scanRun;
    run.current = index;
    measured.scan.current = index;
    const Choices& c = run.values[index];
    const Pattern pattern = c.pattern();
    run.study = std::make_unique<Study>(pattern, dispatchClock);
    run.study->typedIndex = c.expression;
    run.study->limitPairs(mostScanPairs);
    const auto kernel = programs.program({pattern.kernel, pattern.parameters});
    const Pattern reference = pattern.reference();
    const auto referenceProgram = pattern.isOwnReference()
                                      ? kernel
                                      : programs.program({reference.kernel, reference.parameters});
    run.study->usePrograms(kernel->name(), referenceProgram->name(), {kernel, referenceProgram});
    run.held = {kernel, referenceProgram};
    resetTurns();
}

void Application::advanceScan() {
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
    ScanRun& run = *scanRun;
    const TimingSeries& series = run.study->series();
    ScanPoint& point = measured.scan.points[run.current];
    point.ratio = series.ratio();
    point.runs = static_cast<int>(series.kernelSamples().size());
    // A value is done once its answer stands as a sweep's row does, or its runs are spent.
    const bool answered = StopRule{answerPrecision, 10}.stands(point.ratio, point.runs);
    if (!answered && point.runs < static_cast<int>(mostScanPairs) && run.study->measurable()) {
        return;
    }
    point.done = true;
    StudyRow row = run.study->row();
    stampEnvironment(row, measured.renderer);
    run.rows.push_back(row);
    std::size_t next = run.current + 1;
    // Values measured with an earlier one take its measurement, under their own value.
    for (; next < run.values.size() && run.measuredAs[next] != next; ++next) {
        const std::size_t first = run.measuredAs[next];
        ScanPoint& same = measured.scan.points[next];
        const ScanPoint& measuredPoint = measured.scan.points[first];
        same.ratio = measuredPoint.ratio;
        same.runs = measuredPoint.runs;
        same.done = true;
        StudyRow copy = run.rows[first];
        const Choices& c = run.values[next];
        copy.base = c.baseIndex;
        copy.stride = c.stride;
        if (copy.width) {
            copy.width = c.width.value;
        }
        run.rows.push_back(copy);
    }
    if (next < run.values.size()) {
        beginScanValue(next);
    } else {
        stopScan();
    }
}

void Application::stopScan() {
    if (!scanRun) {
        return;
    }
    scanRows = std::move(scanRun->rows);
    scanRun.reset();
    measured.scan.current.reset();
    resetTurns();
}

void Application::saveScan() {
    std::string csv = sweepCsvHeader();
    // A scan under way saves the values done so far.
    for (const StudyRow& row : scanRun ? scanRun->rows : scanRows) {
        csv += sweepCsvRow(row);
    }
    const std::string stem = unusedStem(exportStem(std::time(nullptr), "scan"), {".csv"});
    const std::string error = writeTextFile(stem + ".csv", csv);
    reportExport(error, stem + ".csv");
}

void Application::layoutPictures() {
    const float left = settingsFraction;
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

std::string Application::comparisonLine() const {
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
    return "B takes " + ratioSentence(series.ratio(), "the time of A",
                                      static_cast<std::size_t>(series.steps().runs()));
}

std::string Application::answerInView() const {
    // Where nothing runs, or the kernel is its own reference, there is no ratio to show.
    std::string answer;
    if (!measured.noWorkGroups.empty()) {
        // Said above the picture, not only in the settings' panel below the fold.
        answer = measured.noWorkGroups + "; nothing is timed or recorded";
    } else if (!measured.selectionIsReference) {
        const TimingSeries& series = chosenStudy->series();
        answer = answerLine(series.ratio(), static_cast<std::size_t>(series.steps().runs()),
                            measured.referenceConflictFree());
    }
    if (comparison) {
        answer = "B: " + (answer.empty() ? std::string() : answer + "; ") + comparisonLine();
    }
    return answer;
}

void Application::widenSettings(float fraction) {
    settingsFraction = fraction;
    settingsRect = RelativeRect(window, 0.0f, 0.0f, fraction, 1.0f);
    // The pictures keep the rest of the window.
    layoutPictures();
}

void Application::applyTheme() {
    const Rgba background = backgroundColour(chosen.theme);
    glClearColor(background.r, background.g, background.b, 0.0f);
    gui.setTheme(chosen.theme);
}

void Application::showPicture() {
    const PictureLook look = PictureLook::of(chosen);
    conflictPicture.show(chosenStudy->access().shownRequest(chosen.shownLoad, chosen.expression),
                         look, window);
    if (comparison) {
        // A keeps its first load: the load stepper is B's.
        comparison->picture->show(comparison->model->shownRequest(0, chosen.pinnedA->expression),
                                  look, window);
    }
    ++bandsVersion;
}

void Application::beginStudy() {
    chosenStudy = std::make_unique<Study>(chosen.pattern(), dispatchClock);
    chosenStudy->typedIndex = chosen.expression;
    chosenStudy->showWave(chosen.shownWave);
    attachPrograms();
    resetTurns();
    lastCycleTime = -1.0;
    // Nothing timed yet: no step has been cut short.
    measured.dispatchesTimed = 0;
}

void Application::attachPrograms() {
    if (kernelSet.built()) {
        const auto kernel = kernelSet.sharedProgram(chosen.kernel);
        const auto reference = kernelSet.sharedReference(chosen.kernel);
        chosenStudy->usePrograms(kernel->name(), reference->name(), {kernel, reference});
    }
}

void Application::describeSelection() {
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

void Application::measureStep(const TimingEngine::Interruption& interrupted) {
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

void Application::endSeries() {
    // A new series follows a change, often a rebuild.
    const double now = glfwGetTime();
    trimAfter = now + 0.5;
    // Only a series that stood a while is worth a row: typing 32 passes through stride 3.
    constexpr double secondsWorthKeeping = 1.0;
    constexpr std::int32_t runsWorthKeeping = 10;
    if (now - seriesStart >= secondsWorthKeeping &&
        chosenStudy->series().steps().runs() >= runsWorthKeeping) {
        measured.history.add(chosenStudy->row());
    }
    seriesStart = now;
}

void Application::measureCycles(Study& study) {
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

void Application::writeWidgets() {
    const WidgetMap::Rects& rects = settingsWindow.widgetMap().rects();
    if (widgetMapPath.empty() || rects == widgetMapWritten) {
        return;
    }
    const std::string error = writeWidgetMap(widgetMapPath, rects);
    if (!error.empty()) {
        std::cerr << "WAR: " << error << '\n';
        // Said once; tried again with the next change.
    }
    widgetMapWritten = rects;
}

StudyRow Application::chosenRow() const {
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

void Application::saveCsv() {
    std::vector<StudyRow> rows(measured.history.entries().begin(),
                               measured.history.entries().end());
    rows.push_back(chosenRow());
    const std::string stem = unusedStem(exportStem(std::time(nullptr)), {".csv", "-samples.csv"});
    std::string error = writeTextFile(stem + ".csv", seriesCsv(measured.renderer, rows));
    if (error.empty()) {
        error = writeTextFile(stem + "-samples.csv",
                              samplesCsv(chosenStudy->series().kernelSamples(),
                                         chosenStudy->series().referenceSamples()));
    }
    measured.exportFailed = !error.empty();
    measured.exportMessage =
        error.empty() ? "saved " + stem + ".csv and " + stem + "-samples.csv" : error;
    messages.post(measured.exportMessage, measured.exportFailed, glfwGetTime());
    std::cerr << (error.empty() ? "INF: " : "WAR: ") << measured.exportMessage << '\n';
}

std::vector<unsigned char> Application::capturedWindow(const char* what) {
    const auto width = static_cast<int>(window.width());
    const auto height = static_cast<int>(window.height());
    GLint largest = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &largest);
    if (width > largest || height > largest) {
        throw std::runtime_error(std::string("could not save ") + what + ": " +
                                 std::to_string(width) + " x " + std::to_string(height) +
                                 " pixels is larger than the driver's largest image, " +
                                 std::to_string(largest) + " x " + std::to_string(largest));
    }
    try {
        return windowPixels(width, height);
    } catch (const std::exception& e) {
        // The window's pixels could not be had (memory, a driver limit): the export fails, the
        // program goes on.
        throw std::runtime_error(std::string("could not save ") + what + ": " + e.what());
    }
}

void Application::reportExport(const std::string& error, const std::string& saved) {
    measured.exportFailed = !error.empty();
    measured.exportMessage = error.empty() ? "saved " + saved : error;
    messages.post(measured.exportMessage, measured.exportFailed, glfwGetTime());
    std::cerr << (error.empty() ? "INF: " : "WAR: ") << measured.exportMessage << '\n';
}

void Application::saveScreenshot() {
    std::string error;
    std::string path;
    try {
        const std::vector<unsigned char> pixels = capturedWindow("the window");
        path = unusedStem(exportStem(std::time(nullptr)), {".png"}) + ".png";
        error = writePng(path, static_cast<int>(window.width()), static_cast<int>(window.height()),
                         pixels);
    } catch (const std::exception& e) {
        error = e.what();
    }
    reportExport(error, path);
}

void Application::savePicture() {
    std::string error;
    std::string stem;
    try {
        const std::vector<unsigned char> pixels = capturedWindow("the picture");
        // With A pinned, both pictures: from A's left edge to B's right one.
        const RelativeRect area = conflictPicture.area(window);
        const int left = comparison ? comparison->picture->area(window).x() : area.x();
        const auto width = static_cast<int>(window.width());
        const std::vector<unsigned char> picture =
            croppedColumns(pixels, width, left, area.x() + area.width() - left);
        const ImVec4 text = ImGui::GetStyleColorVec4(ImGuiCol_Text);
        TextMetrics metrics;
        metrics.fontSize = ImGui::GetFontSize();
        metrics.glyphWidth = ImGui::CalcTextSize("M").x;
        metrics.lineHeight = ImGui::GetTextLineHeightWithSpacing();
        metrics.padding = ImGui::GetStyle().WindowPadding.x;
        const Rgba background = backgroundColour(chosen.theme);
        const Rgba ink{text.x, text.y, text.z, 1.0f};
        PictureScene scene =
            pictureScene(conflictPicture, window, background, ink, metrics, answerInView());
        if (comparison) {
            scene = sideBySide(
                pictureScene(*comparison->picture, window, background, ink, metrics, "A, pinned"),
                scene, static_cast<float>(area.x() - left));
        }
        stem = unusedStem(exportStem(std::time(nullptr), "picture"), {".png", ".svg"});
        const auto height = static_cast<int>(window.height());
        const auto pictureWidth =
            static_cast<int>(picture.size() / 3 / static_cast<std::size_t>(std::max(height, 1)));
        error = writePng(stem + ".png", pictureWidth, height, picture);
        if (error.empty()) {
            error = writeTextFile(stem + ".svg", pictureSvg(scene));
        }
    } catch (const std::exception& e) {
        error = e.what();
    }
    reportExport(error, stem + ".png and " + stem + ".svg");
}

std::vector<unsigned char> Application::windowPixels(int width, int height) {
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) *
                                      static_cast<std::size_t>(height) * 3);
    // The window's buffer may be multisampled: a blit into a single-sample renderbuffer resolves
    // it the way the swap does, so the file holds the pixels as shown.
    struct ResolveTarget {
        GLuint resolved = 0;
        GLuint framebuffer = 0;
        ~ResolveTarget() {
            GlRaiseSuspension suspension;
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glDeleteFramebuffers(1, &framebuffer);
            glDeleteRenderbuffers(1, &resolved);
        }
    } target;
    GLuint& resolved = target.resolved;
    GLuint& framebuffer = target.framebuffer;
    glGenRenderbuffers(1, &resolved);
    glBindRenderbuffer(GL_RENDERBUFFER, resolved);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, resolved);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    // GL's rows start at the bottom, the file's at the top.
    const std::size_t row = static_cast<std::size_t>(width) * 3;
    for (int y = 0; y < height / 2; ++y) {
        std::swap_ranges(pixels.begin() + static_cast<long>(y * row),
                         pixels.begin() + static_cast<long>((y + 1) * row),
                         pixels.begin() + static_cast<long>((height - 1 - y) * row));
    }
    return pixels;
}

int runProgram(const std::string& givenShaderFolder) {
    // Every resize makes the driver free its framebuffers and allocate new ones of several MB.
    // The C library would raise its mmap threshold after the first such free and then serve them
    // from the heap, which it does not give back: the resident size would climb with every
    // resize. A fixed threshold keeps large blocks in mappings of their own, returned on free.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    std::string error;
    try {
        const std::string shaderFolder = programShaderFolder(givenShaderFolder);
        const LoadedSettings saved = loadSettings(settingsFileName);
        if (!saved.warning.empty()) {
            std::cerr << "WAR: " << saved.warning << '\n';
        }
        SettingsKeeper keeper(settingsFileName, saved);
        const WindowSettings settings;
        Window window(settings);
        glfwSwapInterval(0);
        CloseSignals::install();
        Application application(window, shaderFolder, saved.choices, &keeper);
        try {
            application.run();
        } catch (const WindowDestroyed& e) {
            // The user's choices are still worth keeping; the layout is saved as the GUI goes.
            error = std::string(e.what()) + "; the choices are saved";
        }
        const std::string notSaved = keeper.keep(application.choices());
        if (!notSaved.empty()) {
            std::cerr << "WAR: " << notSaved << '\n';
        }
    } catch (const std::exception& e) {
        error = e.what();
    }
    // The window is gone: an error its teardown kept is reported now, unless an earlier one is.
    const std::string shutdownError = takeShutdownGlError();
    if (error.empty()) {
        error = shutdownError;
    }
    if (error.empty()) {
        // Closed by a signal as a user closes it: the exit code still says which.
        const int signal = CloseSignals::received();
        return signal != 0 ? 128 + signal : 0;
    }
    std::cerr << "ERR: " << error << '\n' << std::flush;
    // A console window opened for the program would close with it: on a terminal the report
    // waits for Enter. A pipe or a file on standard input is no one to wait for.
    if (::isatty(STDIN_FILENO) == 1) {
        std::cin.get();
    }
    return 1;
}

} // namespace tessel
