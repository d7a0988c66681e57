#include "app/Application.h"

#include "gui/ChosenLook.h"
#include "shaders/ShaderSource.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <malloc.h>
#include <utility>

namespace tessel {
namespace {

// The widest the settings window can be made, as a fraction of the client width.
constexpr float widestSettings = 0.5f;

} // namespace

Application::Application(Window& window, const std::string& shaderFolder, const Choices& initial,
                         SettingsKeeper* keeper)
    : window(window), settingsRect(window, 0.0f, 0.0f, 0.28f, 1.0f), gui(window),
      bandRenderer(shaderFolder), bench(window, shaderFolder, initial, keeper), exports(window) {
    window.onResize = [this](int, int) {
        settingsRect.update(this->window);
        bench.layoutPictures();
        if (shaderPicture) {
            shaderPicture->layout(this->window);
            shaderLook.reset();
        }
        trimAfter = glfwGetTime() + 0.5;
        resized = true;
    };
    window.onDrop = [this](const std::vector<std::string>& paths) { shaderToOpen = paths.front(); };
    applyTheme();
}

Application::~Application() {
    // The handlers refer to this object.
    window.onResize = nullptr;
    window.onDrop = nullptr;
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
    bench.prepareKernels();
    // Resizes and rebuilds free many blocks of the driver's that the C library keeps for reuse:
    // once things have settled for a moment, they are given back to the system.
    if (trimAfter > 0.0 && glfwGetTime() >= trimAfter) {
        trimAfter = 0.0;
        malloc_trim(0);
    }
    bench.advanceScan();
    const auto measuringNow = [this] { return bench.measuring(); };
    if (bench.measuring()) {
        pacing.measureUntilRedraw(window, measuringNow, [this](const auto& interrupted) {
            bench.measureStep(interrupted);
        });
    } else {
        // A timed text going away is drawn too.
        double untilChange = settingsWindow.secondsUntilChange();
        const double untilMessage = bench.messages().secondsLeft(glfwGetTime());
        if (untilMessage >= 0.0 && (untilChange < 0.0 || untilMessage < untilChange)) {
            untilChange = untilMessage;
        }
        // An open shader's files are looked at, and its inspection taken, while the window rests.
        if (shader && (untilChange < 0.0 || untilChange > 0.1)) {
            untilChange = 0.1;
        }
        pacing.rest(window, measuringNow, untilChange);
    }
}

void Application::apply(const Choices& next) {
    const Workbench::Applied applied = bench.apply(next);
    if (applied.themeChanged) {
        applyTheme();
    }
    // A new series follows a change, often a rebuild, which frees many of the driver's blocks.
    if (applied.newSeries) {
        trimAfter = glfwGetTime() + 0.5;
    }
}

void Application::renderFrame() {
    pacing.beginFrame(!window.input().empty(), std::exchange(resized, false), glfwGetTime());
    // A window destroyed from outside is noticed before anything is drawn into it.
    window.ensureAlive();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gui.beginFrame(window);
    const Choices edited = drawSettings();
    takeAsks();
    const double applyStart = glfwGetTime();
    apply(edited);
    const double applySeconds = glfwGetTime() - applyStart;
    if (!shaderToOpen.empty()) {
        openShaderFile(std::exchange(shaderToOpen, std::string()));
    }
    if (shader) {
        drawShader();
    }
    drawPictures();
    gui.endFrame();
    WidgetMap::Rects widgetRects = settingsWindow.widgetMap().rects();
    if (shader) {
        const WidgetMap::Rects& more = shaderWindow.widgetMap().rects();
        widgetRects.insert(more.begin(), more.end());
    }
    exports.writeWidgets(widgetRects);
    firstFrameShown = true;
    takeCaptures();
    window.ensureAlive();
    window.swapBuffers();
    // A change's rebuild is no part of drawing.
    pacing.endFrame(glfwGetTime(), applySeconds);
    if (saveRequested) {
        saveRequested = false;
        saveCsv();
    }
    window.pollEvents();
}

Choices Application::drawSettings() {
    Gui::placeWindow(window, settingsRect);
    ImGui::Begin("SettingsWindow", nullptr, gui.settingsWindowFlags);
    Choices edited = settingsWindow.draw(bench.choices(), bench.study(), bench.measurements());
    bench.frameShown();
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
        saveRequested = true;
    }
    if (Gui::screenshotPressed()) {
        screenshotRequested = true;
    }
    if (Gui::pictureExportPressed()) {
        pictureRequested = true;
    }
    if (Gui::pausePressed()) {
        edited.paused = !edited.paused;
    }
    if (Gui::pinPressed()) {
        edited.pinnedA =
            edited.pinnedA ? std::nullopt : std::optional<PatternChoice>(edited.patternChoice());
    }
    return edited;
}

void Application::takeAsks() {
    const SettingsWindow::ScanAsk scanAsk = settingsWindow.takeScanAsk();
    if (scanAsk.stop) {
        bench.stopScan();
    }
    if (scanAsk.start && !bench.scanning()) {
        bench.startScan(*scanAsk.start);
    }
    if (scanAsk.save) {
        bench.reportExport(exports.saveScan(bench.scanRows()));
    }
    // Opened once this frame's edits are applied, as a dropped file is.
    if (std::string path = settingsWindow.takeShaderAsk(); !path.empty()) {
        shaderToOpen = std::move(path);
    }
    const std::string note = settingsWindow.takeNote();
    if (!note.empty()) {
        bench.messages().post(note, false, glfwGetTime());
        std::cerr << "INF: " << note << '\n';
    }
}

void Application::openShader(const InspectOptions& options) {
    shader = std::make_unique<ShaderSession>(options);
    shaderPicture.emplace(window, PictureFrame::within(shaderWindowRight(), 1.0f, "shader"));
    shaderPictureLeft = shaderWindowRight();
    shaderLook.reset();
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(options.path, error);
    const std::string recent = error ? options.path : absolute.string();
    // Only what opened as a shader's file is kept to open again: a regular file, read as the
    // inspection reads it, named by a path the settings file keeps whole.
    bool opened = recent.size() <= 4096 &&
                  std::none_of(recent.begin(), recent.end(), [](char c) {
                      return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
                  });
    try {
        readFileBounded(options.path, maxSourceBytes);
    } catch (const std::runtime_error&) {
        opened = false;
    }
    if (opened) {
        apply(bench.choices().withRecentShader(recent));
    }
}

void Application::openShaderFile(const std::string& path) {
    InspectOptions options = shader ? shader->inspectOptions() : InspectOptions{};
    options.path = path;
    openShader(options);
}

float Application::shaderWindowRight() const {
    const auto clientWidth = static_cast<float>(std::max<std::uint64_t>(window.width(), 1));
    const float settingsRight = static_cast<float>(settingsRect.width()) / clientWidth;
    return std::min(0.9f, settingsRight + shaderWidth);
}

void Application::drawShader() {
    // The first frame goes up before any context thread is made, as without a shader.
    if (firstFrameShown) {
        shader->update(window.contextThreads(), glfwGetTime());
    }
    const auto clientWidth = static_cast<float>(std::max<std::uint64_t>(window.width(), 1));
    const float left = static_cast<float>(settingsRect.width()) / clientWidth;
    const float right = shaderWindowRight();
    Gui::placeWindow(window, RelativeRect(window, left, 0.0f, right, 1.0f));
    ImGui::Begin("shader", nullptr, gui.settingsWindowFlags);
    const PictureLook look = lookOf(bench.choices());
    const ShaderAsk ask = shaderWindow.draw(shader->view(look.palette, look.theme));
    ImGui::End();
    // Widened or narrowed by its right edge; the picture takes what remains.
    if (const auto dragged = Gui::draggedEdge(window, right * clientWidth, "##shader edge")) {
        shaderWidth = std::clamp(*dragged / clientWidth - left, 0.15f, 0.6f);
    }
    shader->apply(ask);
    if (right != shaderPictureLeft) {
        // The bands follow the frame at the next show.
        shaderPicture->setFrame(window, PictureFrame::within(right, 1.0f, "shader"));
        shaderPictureLeft = right;
        shaderLook.reset();
    }
    const bool lookChanged = !shaderLook || shaderLook->palette != look.palette ||
                             shaderLook->theme != look.theme ||
                             shaderLook->numbers != look.numbers || shaderLook->phase != look.phase;
    if (shaderShown != shader->version() || lookChanged) {
        if (const std::optional<ShownRequest> shown = shader->shown()) {
            shaderPicture->show(*shown, look, window);
        }
        shaderShown = shader->version();
        shaderLook = look;
    }
}

void Application::drawPictures() {
    if (shader && shaderPicture) {
        const float captionBottom = shaderPicture->drawCaption(window, gui.overlayWindowFlags);
        shaderPicture->drawLegend(window, gui.overlayWindowFlags);
        shaderPicture->drawNodes(window, gui.nodeWindowFlags);
        if (!pictureRequested) {
            bench.messages().draw(window, gui.overlayWindowFlags, glfwGetTime(),
                                  shaderPicture->frame(), captionBottom);
        }
        bandRenderer.draw({&shaderPicture->graph()}, shaderPicture->bandsVersion());
        return;
    }
    const ConflictPicture& picture = bench.picture();
    const float captionBottom =
        picture.drawCaption(window, gui.overlayWindowFlags, bench.answerInView());
    picture.drawLegend(window, gui.overlayWindowFlags);
    picture.drawNodes(window, gui.nodeWindowFlags);
    const ConflictPicture* pinned = bench.pinnedPicture();
    if (pinned != nullptr) {
        pinned->drawCaption(window, gui.overlayWindowFlags, "A, pinned (F6 unpins)");
        pinned->drawLegend(window, gui.overlayWindowFlags);
        pinned->drawNodes(window, gui.nodeWindowFlags);
    }
    // The picture alone is taken from a frame without the strip over it.
    if (!pictureRequested) {
        bench.messages().draw(window, gui.overlayWindowFlags, glfwGetTime(), picture.frame(),
                              captionBottom);
    }
    // After this frame's change, so that bands and boxes show the same choices; beneath the GUI,
    // which is drawn as its frame ends.
    std::vector<const NodeGraph*> graphs{&picture.graph()};
    if (pinned != nullptr) {
        graphs.push_back(&pinned->graph());
    }
    bandRenderer.draw(graphs, bench.bandsVersion());
}

void Application::takeCaptures() {
    // The back buffer holds what the swap is about to show.
    if (screenshotRequested) {
        screenshotRequested = false;
        bench.reportExport(exports.saveScreenshot());
    }
    if (pictureRequested) {
        pictureRequested = false;
        const Choices& choices = bench.choices();
        // The open shader's site is the picture on screen.
        if (shader && shaderPicture) {
            const SlideText words{std::filesystem::path(shader->path()).filename().string(), ""};
            bench.reportExport(exports.savePicture(*shaderPicture, words, nullptr, {},
                                                   choices.theme, choices.exportScale));
        } else {
            const ConflictPicture* pinned = bench.pinnedPicture();
            const std::string title = pictureTitle(choices);
            SlideText words{pinned != nullptr ? "B: " + title : title, answerInPictures()};
            SlideText pinnedWords;
            if (pinned != nullptr && choices.pinnedA) {
                pinnedWords.title = "A: " + pictureTitle(choices.withPattern(*choices.pinnedA));
            }
            bench.reportExport(exports.savePicture(bench.picture(), words, pinned, pinnedWords,
                                                   choices.theme, choices.exportScale));
        }
    }
}

std::string Application::answerInPictures() const {
    // Timing goes into a picture only when asked for: a slide of the model is no measurement.
    return bench.choices().timingInPictures || !bench.measurements().noWorkGroups.empty()
               ? bench.answerInView()
               : std::string();
}

void Application::widenSettings(float fraction) {
    settingsRect = RelativeRect(window, 0.0f, 0.0f, fraction, 1.0f);
    // The pictures keep the rest of the window.
    bench.placePictures(fraction);
}

void Application::applyTheme() {
    const Rgba background = backgroundColour(bench.choices().theme);
    glClearColor(background.r, background.g, background.b, 0.0f);
    gui.setTheme(bench.choices().theme);
}

void Application::saveCsv() {
    std::vector<StudyRow> rows(bench.measurements().history.entries().begin(),
                               bench.measurements().history.entries().end());
    rows.push_back(bench.chosenRow());
    bench.reportExport(
        exports.saveSeries(bench.measurements().renderer, rows, bench.study().series()));
    // Beside the series, the open shader's sites with inspect's columns.
    if (shader && shader->inspection() != nullptr) {
        bench.reportExport(exports.saveInspection(*shader->inspection()));
    }
}

} // namespace tessel
