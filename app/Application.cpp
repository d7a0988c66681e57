#include "app/Application.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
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
        trimAfter = glfwGetTime() + 0.5;
        resized = true;
    };
    applyTheme();
}

Application::~Application() {
    // The resize handler refers to this object.
    window.onResize = nullptr;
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
    drawPictures();
    gui.endFrame();
    exports.writeWidgets(settingsWindow.widgetMap().rects());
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
    const std::string note = settingsWindow.takeNote();
    if (!note.empty()) {
        bench.messages().post(note, false, glfwGetTime());
        std::cerr << "INF: " << note << '\n';
    }
}

void Application::drawPictures() {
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
        bench.reportExport(exports.savePicture(bench.picture(), bench.pinnedPicture(),
                                               bench.choices().theme, bench.answerInView()));
    }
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
}

} // namespace tessel
