#pragma once

#include "experiments/Choices.h"
#include "experiments/ClockProbe.h"
#include "experiments/KernelBuilder.h"
#include "experiments/KernelSet.h"
#include "experiments/ProgramCache.h"
#include "files/SettingsFile.h"
#include "gui/BandRenderer.h"
#include "gui/ConflictPicture.h"
#include "gui/Gui.h"
#include "gui/MessageStrip.h"
#include "gui/RelativeRect.h"
#include "gui/SettingsWindow.h"
#include "measure/AsideWarmUps.h"
#include "measure/GlDispatchClock.h"
#include "measure/Measurements.h"
#include "measure/ScanModels.h"
#include "measure/Study.h"
#include "measure/TimingEngine.h"
#include "platform/Window.h"
#include "shaders/ShaderFolder.h"

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <vector>

namespace tessel {

// The window's front-end, in construction order: members are destroyed in reverse, all before
// the window that holds the context. It owns what the user chose; the settings window edits a
// copy, and apply() is the one place a change takes effect.
class Application {
public:
    // Reads its GLSL from the shader folder given and starts with the choices given.
    // With a keeper, the choices reach the settings file as they change.
    explicit Application(Window& window, const std::string& shaderFolder = checkoutShaderFolder,
                         const Choices& initial = Choices(), SettingsKeeper* keeper = nullptr);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Runs frames until the window is closed, then applies the input queued before the close.
    void run();
    // One turn of the loop: the window drawn and shown, then, while measuring, timed dispatches
    // until the next redraw is due (a fifth of a second, or input); not measuring, a sleep until
    // input or a timed message wants the window drawn again.
    void frame();
    // Draws the bands and the GUI, applies what the user changed, presents and polls.
    void renderFrame();
    // Builds the chosen experiment's kernels and references, once: the first frame is shown
    // before them, since it shows no timing. frame() calls it after each redraw.
    void prepareKernels();
    // Whether the loop measures: not paused, something to run, and the series not yet full.
    bool measuring() const;
    // Makes the choices the program's: a new timing series, the kernels built anew when a value
    // compiled into them changed, and a new picture. Choices equal to the current ones change
    // nothing.
    void apply(const Choices& next);

    const Choices& choices() const { return chosen; }
    // The chosen pattern, measured.
    const Study& study() const { return *chosenStudy; }
    const TimingSeries& timings() const { return chosenStudy->series(); }
    const Measurements& measurements() const { return measured; }
    // The answer line above the picture (and in the exported pictures).
    std::string answerInView() const;
    // A scan of the values asked for, each measured until its answer stands, a value whose
    // programs an earlier one has measured once for both; refused with the reason, said in the
    // strip, when a value cannot be built. Its models are made beside the frames.
    void startScan(const ScanRequest& request);
    bool scanning() const { return scanRun.has_value(); }
    const ConflictPicture& picture() const { return conflictPicture; }
    KernelSet& kernels() { return kernelSet; }
    const BandRenderer& bands() const { return bandRenderer; }
    // The labelled widgets of the settings window's last frame.
    const WidgetMap& widgets() const { return settingsWindow.widgetMap(); }
    // When the last frame was presented, in GLFW's seconds.
    double lastPresented() const { return lastRedraw; }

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
    // The chosen theme's background and GUI colours.
    void applyTheme();
    // The pinned pattern A, if any, in a picture of its own beside the chosen one, B, and B's
    // kernel timed against A's: after every change of A or B.
    void comparePinned();
    // A's program, once the kernels are built, and the comparison in the loop's turns.
    void attachComparison();
    // The pictures' frames: right of the settings window, side by side while A is pinned.
    void layoutPictures();
    // "B takes × 0.52 the time of A (0.50-0.54), 40 runs"; empty while nothing is pinned.
    std::string comparisonLine() const;
    // The chosen study's row, with its comparison with A while A is pinned.
    StudyRow chosenRow() const;
    // The loop's studies: the scan's value while a scan runs, else the chosen one and, while A
    // is pinned, the comparison; their programs are warmed aside.
    void resetTurns();
    void beginScanValue(std::size_t index);
    // The value under way's figures for the chart; the next value once its answer stands.
    void advanceScan();
    void stopScan();
    // The last scan's rows as the sweep writes them: bank-conflicts-scan-DATE-TIME.csv.
    void saveScan();
    // The ratio to the reference in one line, for the strip above the picture; empty where
    // there is none to show.
    // The settings window dragged to a new width, a fraction of the client width; the picture
    // takes the rest.
    void widenSettings(float fraction);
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
    // Advances the measuring step under way; interrupted is asked before every dispatch.
    void measureStep(const TimingEngine::Interruption& interrupted);
    void measureUntilRedraw();
    void rest();
    // Whether input, a window to draw anew or the frames after input want a redraw.
    bool redrawWanted();
    // Moves the running series into the table, if it stood long enough to be worth a row.
    void endSeries();
    // Cycles per load of the study's kernel and reference, once a series.
    void measureCycles(Study& study);
    void saveCsv();
    // Writes the frame's widget map where asked, when it changed.
    void writeWidgets();
    void saveScreenshot();
    // The picture alone, without the settings window or the strip, as PNG and as SVG.
    void savePicture();
    // The window's pixels as shown; throws with a message that says what could not be saved.
    std::vector<unsigned char> capturedWindow(const char* what);
    // An export's outcome in the strip and on standard error.
    void reportExport(const std::string& error, const std::string& saved);
    // The back buffer's pixels as RGB rows, the top row first.
    std::vector<unsigned char> windowPixels(int width, int height);

    Window& window;
    Choices chosen;
    SettingsKeeper* keeper;
    RelativeRect settingsRect;
    Gui gui;
    SettingsWindow settingsWindow;
    KernelBuilder builder;
    ProgramCache programs;
    KernelSet kernelSet;
    BandRenderer bandRenderer;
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
    // A scan under way: every value's choices, the rows of those done, the value measured and
    // its programs.
    struct ScanRun {
        std::vector<Choices> values;
        std::vector<StudyRow> rows;
        std::unique_ptr<Study> study;
        std::size_t current = 0;
        std::vector<std::shared_ptr<ShaderProgram>> held;
        // For each value, the first value with the same programs, which is measured for both.
        std::vector<std::size_t> measuredAs;
    };
    std::optional<ScanRun> scanRun;
    // The last scan's models while they are made.
    std::unique_ptr<ScanModels> scanModels;
    // The rows of the last scan, for "save scan".
    std::vector<StudyRow> scanRows;
    // The settings window's width, a fraction of the client width.
    float settingsFraction = PictureFrame::spanLeft;
    // Changes whenever the bands of either picture do.
    std::uint64_t bandsVersion = 0;
    MessageStrip messages;
    Measurements measured;
    ClockProbe clockProbe;
    double lastCycleTime = -1.0;
    // Whether the last frame drawn showed the series' ratio to 2 %.
    bool answerShown = false;
    // When the running series started, in GLFW's seconds.
    double seriesStart = 0.0;
    std::uint64_t framesRendered = 0;
    // When the last frame began and when it was shown, in GLFW's seconds.
    double frameStart = 0.0;
    double lastRedraw = 0.0;
    // What the last frame took to draw and show, its change's rebuild left out.
    double drawSeconds = 0.0;
    int framesToSettle = 0;
    bool threadsStarted = false;
    // The last change refused, so that the same refusal is said once.
    std::string lastRefusal;
    // Where the widget map goes (BANK_CONFLICTS_WIDGETS), empty for nowhere, and what was
    // written there last.
    std::string widgetMapPath;
    WidgetMap::Rects widgetMapWritten;
    bool refreshPending = false;
    bool resized = false;
    // When to give freed memory back to the system; 0 for nothing pending.
    double trimAfter = 0.0;
};

// The program: window, start-up, frames until the window is closed, shut-down, with the GLSL
// from --shader-dir (empty when not given), shader/ or the installed folder. Any error is
// reported as "ERR: " + its message on standard error after everything has been destroyed,
// followed, on a terminal, by a wait for Enter; returns the exit code.
int runProgram(const std::string& givenShaderFolder = "");

} // namespace tessel
