#pragma once

#include "app/FramePacing.h"
#include "app/ProgramShaders.h"
#include "app/ShaderSession.h"
#include "app/WindowExports.h"
#include "app/Workbench.h"
#include "experiments/Choices.h"
#include "files/SettingsFile.h"
#include "gui/BandRenderer.h"
#include "gui/ConflictPicture.h"
#include "gui/Gui.h"
#include "gui/RelativeRect.h"
#include "gui/SettingsWindow.h"
#include "gui/ShaderWindow.h"
#include "measure/Measurements.h"
#include "measure/Study.h"
#include "platform/Window.h"

#include <memory>
#include <optional>
#include <string>

namespace tessel {

// The window's front-end: the loop's turns, each frame's GUI with the settings window, the
// pictures and the bands, the keys, and the exports, over the workbench that owns what the user
// chose. The settings window edits a copy of the choices, and the workbench's apply() is the one
// place a change takes effect. Members are destroyed in reverse, all before the window that holds
// the context.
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
    void prepareKernels() { bench.prepareKernels(); }
    // Whether the loop measures: not paused, something to run, and the series not yet full.
    bool measuring() const { return bench.measuring(); }
    // The choices made the program's, as the workbench applies them, and the window's look
    // following them.
    void apply(const Choices& next);

    const Choices& choices() const { return bench.choices(); }
    // The chosen pattern, measured.
    const Study& study() const { return bench.study(); }
    const TimingSeries& timings() const { return bench.study().series(); }
    const Measurements& measurements() const { return bench.measurements(); }
    // The answer line above the picture.
    std::string answerInView() const { return bench.answerInView(); }
    // The answer line the exported pictures carry: none of its timing unless "timing in
    // pictures" is chosen.
    std::string answerInPictures() const;
    void startScan(const ScanRequest& request) { bench.startScan(request); }
    bool scanning() const { return bench.scanning(); }
    const ConflictPicture& picture() const { return bench.picture(); }
    KernelSet& kernels() { return bench.kernels(); }
    const BandRenderer& bands() const { return bandRenderer; }
    // The labelled widgets of the settings window's last frame.
    const WidgetMap& widgets() const { return settingsWindow.widgetMap(); }
    // Opens the user's own shader beside the settings window: its source and sites in a window
    // of their own, a site's request in the picture, inspected again on every save.
    void openShader(const InspectOptions& options);
    // The same for a file named in the window (or dropped onto it), run as the open one is.
    void openShaderFile(const std::string& path);
    const ShaderSession* shaderSession() const { return shader.get(); }
    // When the last frame was presented, in GLFW's seconds.
    double lastPresented() const { return pacing.lastPresented(); }

private:
    // The chosen theme's background and GUI colours.
    void applyTheme();
    // The settings window drawn, with the keys that change the choices: the choices edited.
    Choices drawSettings();
    // What the settings window asked for besides the choices: a scan, a note.
    void takeAsks();
    // The pictures, their captions and legends, the strip and the bands.
    void drawPictures();
    // The captures asked for, from the back buffer before the swap.
    void takeCaptures();
    // The settings window dragged to a new width, a fraction of the client width; the pictures
    // take the rest.
    void widenSettings(float fraction);
    // The series so far as CSV, with the chosen one's samples.
    void saveCsv();
    // The shader window, its asks, and the picture of its site, where a shader is open.
    void drawShader();
    // Where the shader window and its picture stand: from the settings window's right edge.
    float shaderWindowRight() const;

    Window& window;
    RelativeRect settingsRect;
    Gui gui;
    SettingsWindow settingsWindow;
    BandRenderer bandRenderer;
    Workbench bench;
    FramePacing pacing;
    WindowExports exports;
    // Asked for by the keys (Ctrl+S, F12, Shift+F12), carried out at the end of the frame.
    bool saveRequested = false;
    bool screenshotRequested = false;
    bool pictureRequested = false;
    bool resized = false;
    // When to give freed memory back to the system; 0 for nothing pending.
    double trimAfter = 0.0;
    // The user's shader, where one is open, and what its picture last showed.
    std::unique_ptr<ShaderSession> shader;
    ShaderWindow shaderWindow;
    std::optional<ConflictPicture> shaderPicture;
    std::uint64_t shaderShown = 0;
    std::optional<PictureLook> shaderLook;
    // The shader window's width, a fraction of the client width.
    float shaderWidth = 0.34f;
    float shaderPictureLeft = -1.0f;
    bool firstFrameShown = false;
    // A file dropped onto the window or named in "open shader", opened once the frame's edits
    // are applied.
    std::string shaderToOpen;
};

// The program: window, start-up, frames until the window is closed, shut-down, with the GLSL
// from --shader-dir (empty when not given), shader/ or the installed folder. Any error is
// reported as "ERR: " + its message on standard error after everything has been destroyed,
// followed, on a terminal, by a wait for Enter; returns the exit code.
int runProgram(const std::string& givenShaderFolder = "",
               const std::optional<InspectOptions>& shader = std::nullopt);

} // namespace tessel
