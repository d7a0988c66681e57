#pragma once

#include "app/ProgramShaders.h"
#include "app/WindowExports.h"
#include "app/WindowScan.h"
#include "experiments/Choices.h"
#include "experiments/ClockProbe.h"
#include "experiments/KernelBuilder.h"
#include "experiments/KernelSet.h"
#include "experiments/ProgramCache.h"
#include "files/SettingsFile.h"
#include "gui/ConflictPicture.h"
#include "gui/MessageStrip.h"
#include "measure/AsideWarmUps.h"
#include "measure/GlDispatchClock.h"
#include "measure/Measurements.h"
#include "measure/ScanModels.h"
#include "measure/Study.h"
#include "measure/TimingEngine.h"
#include "platform/Window.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessel {

// What the user works on, behind the window: the choices and the one place a change of them takes
// effect, the kernels, the studies measured in the loop's turns, the pinned pattern A and its
// comparison, the scan, and the pictures of the chosen pattern and of A. Members are destroyed in
// reverse order, all before the window that holds the context.
class Workbench {
public:
    // Reads its GLSL from the shader folder given and starts with the choices given. With a
    // keeper, the choices reach the settings file as they change.
    Workbench(Window& window, const std::string& shaderFolder, const Choices& initial,
              SettingsKeeper* keeper);
    ~Workbench();
    Workbench(const Workbench&) = delete;
    Workbench& operator=(const Workbench&) = delete;

    // What a change came to, for the window to follow.
    struct Applied {
        bool themeChanged = false;
        bool newSeries = false;
    };
    // Makes the choices the program's: a new timing series, the kernels built anew when a value
    // compiled into them changed, and a new picture. Choices equal to the current ones change
    // nothing; a change that leaves the typed index without a value is refused and said once.
    Applied apply(const Choices& next);
    // Builds the chosen experiment's kernels and references, once: the first frame is shown
    // before them, since it shows no timing.
    void prepareKernels();
    // Whether the loop measures: not paused, something to run, and the series not yet full.
    bool measuring() const;
    // Advances the measuring step under way; interrupted is asked before every dispatch.
    void measureStep(const TimingEngine::Interruption& interrupted);
    // A frame was drawn with the chosen series as it stands: the clock waits for one that shows
    // the answer.
    void frameShown();

    // A scan of the values asked for, each measured until its answer stands, a value whose
    // programs an earlier one has measured once for both; refused with the reason, said in the
    // strip, when a value cannot be built. Its models are made beside the frames.
    void startScan(const ScanRequest& request);
    // The value under way's figures for the chart; the next value once its answer stands.
    void advanceScan();
    void stopScan();
    bool scanning() const { return scanRun != nullptr; }
    // The rows of the scan under way so far, else of the last scan.
    const std::vector<StudyRow>& scanRows() const;

    // The pictures right of the settings window, whose right edge is at `left` (a fraction of
    // the client width), side by side while A is pinned; and laid out anew for a new size.
    void placePictures(float left);
    void layoutPictures();

    const Choices& choices() const { return chosen; }
    // The chosen pattern, measured.
    const Study& study() const { return *chosenStudy; }
    const Measurements& measurements() const { return measured; }
    // The answer line above the picture (and in the exported pictures).
    std::string answerInView() const;
    // The chosen study's row, with its comparison with A while A is pinned.
    StudyRow chosenRow() const;
    const ConflictPicture& picture() const { return conflictPicture; }
    // A's picture while A is pinned, none otherwise.
    const ConflictPicture* pinnedPicture() const;
    // Changes whenever the bands of either picture do.
    std::uint64_t bandsVersion() const { return bands; }
    KernelSet& kernels() { return kernelSet; }
    MessageStrip& messages() { return strip; }
    // An export's outcome in the strip, the settings window and on standard error.
    void reportExport(const ExportOutcome& outcome);

private:
    // Writes the choices to the settings file where they changed.
    void keepChoices();
    // A study of the chosen pattern, with its programs, in the loop's turns: at the start and
    // after each change that starts a series.
    void beginStudy();
    // The kernel set's programs for the chosen study, once the set is built.
    void attachPrograms();
    // The chosen study's model in the picture, as the choices want it to look.
    void showPicture();
    // The pictures' frames from their left edge: one picture, or A and B side by side.
    void framePictures();
    // The pinned pattern A, if any, in a picture of its own beside the chosen one, B, and B's
    // kernel timed against A's: after every change of A or B.
    void comparePinned();
    // A's program, once the kernels are built, and the comparison in the loop's turns.
    void attachComparison();
    // "B takes × 0.52 the time of A (0.50-0.54), 40 runs"; empty while nothing is pinned.
    std::string comparisonLine() const;
    // The loop's studies: the scan's value while a scan runs, else the chosen one and, while A
    // is pinned, the comparison; their programs are warmed aside.
    void resetTurns();
    // The figures that describe the chosen kernel for the window: at the start and after each
    // change that starts a series.
    void describeSelection();
    // The first dispatch of every program the loop is about to time and has not run, made on a
    // context thread while the frames after a build, a pin or a scan's start are drawn: llvmpipe
    // makes a program's machine code then, which took longer than those frames.
    void warmAside();
    // Waits for that first dispatch: before the loop dispatches anything it times, and before
    // the programs change.
    void awaitWarming();
    // Moves the running series into the table, if it stood long enough to be worth a row.
    void endSeries();
    // Cycles per load of the study's kernel and reference, once a series.
    void measureCycles(Study& study);

    Window& window;
    Choices chosen;
    SettingsKeeper* keeper;
    KernelBuilder builder;
    ProgramCache programs;
    KernelSet kernelSet;
    GlDispatchClock dispatchClock;
    // After the clock, before the studies: ended after them, it waits for its dispatches before it
    // lets their programs go.
    AsideWarmUps warmUps{dispatchClock};
    std::unique_ptr<Study> chosenStudy;
    // The studies the loop measures, taking turns.
    StudyTurns turns;
    ConflictPicture conflictPicture;
    // While a pattern is pinned as A: A's pattern, model and picture, and the chosen kernel
    // timed in pairs against A's program, which stands as its reference.
    struct PinnedComparison {
        Pattern pattern;
        std::shared_ptr<const KernelAccess> model;
        std::unique_ptr<ConflictPicture> picture;
        std::unique_ptr<Study> study;
        std::shared_ptr<ShaderProgram> programA;
    };
    std::optional<PinnedComparison> comparison;
    // A scan under way.
    std::unique_ptr<WindowScan> scanRun;
    // The last scan's models while they are made.
    std::unique_ptr<ScanModels> scanModels;
    // The rows of the last scan, for "save scan".
    std::vector<StudyRow> lastScanRows;
    // The pictures' left edge, a fraction of the client width.
    float picturesLeft = PictureFrame::spanLeft;
    std::uint64_t bands = 0;
    MessageStrip strip;
    Measurements measured;
    ClockProbe clockProbe;
    double lastCycleTime = -1.0;
    // Whether the last frame drawn showed the series' ratio to 2 %.
    bool answerShown = false;
    // When the running series started, in GLFW's seconds.
    double seriesStart = 0.0;
    bool threadsStarted = false;
    // The last change refused, so that the same refusal is said once.
    std::string lastRefusal;
};

} // namespace tessel
