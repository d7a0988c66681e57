#include "app/FramePacing.h"

#include "platform/Gl.h"

#include <algorithm>

namespace tessel {
namespace {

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

} // namespace

void FramePacing::beginFrame(bool input, bool resized, double now) {
    // Windows that size themselves to their content follow a resize a frame later.
    if (input || resized) {
        framesToSettle = settleFrames;
    } else if (framesToSettle > 0) {
        --framesToSettle;
    }
    refreshPending = false;
    frameStart = now;
}

void FramePacing::endFrame(double now, double notDrawing) {
    presented = now;
    // A screenshot is rare enough to count.
    drawSeconds = presented - frameStart - notDrawing;
}

bool FramePacing::redrawWanted(Window& window) {
    refreshPending = window.takeRefresh() || refreshPending;
    return !window.input().empty() || refreshPending || framesToSettle > 0;
}

void FramePacing::measureUntilRedraw(
    Window& window, const std::function<bool()>& measuring,
    const std::function<void(const TimingEngine::Interruption&)>& step) {
    const double period =
        std::clamp(drawSeconds * drawingShareInverse, redrawPeriod, longestRedrawPeriod);
    const double redrawAt = presented + period;
    // Asked before every dispatch: input waits for one dispatch at most. The periodic redraw
    // waits for the pair under way, which it would otherwise drop: with a dispatch of a tenth of
    // a second, every redraw cost a dispatch.
    const auto redrawDue = [&](bool pairUnderWay) {
        window.pollEvents();
        if (!window.isOpen() || redrawWanted(window)) {
            return true;
        }
        return !pairUnderWay && glfwGetTime() >= redrawAt;
    };
    while (measuring() && !redrawDue(false)) {
        step(redrawDue);
    }
    const double wait = frameStart + shortestRedrawPeriod - glfwGetTime();
    if (wait > 0.0 && window.isOpen()) {
        window.waitEvents(wait);
    }
}

void FramePacing::rest(Window& window, const std::function<bool()>& measuring,
                       double secondsUntilChange) {
    const double earliest = frameStart + shortestRedrawPeriod;
    const double changeAt = secondsUntilChange >= 0.0 ? glfwGetTime() + secondsUntilChange : -1.0;
    while (window.isOpen() && !measuring()) {
        const double now = glfwGetTime();
        if (redrawWanted(window)) {
            if (now >= earliest) {
                return;
            }
            window.waitEvents(earliest - now);
            continue;
        }
        if (changeAt >= 0.0 && now >= changeAt) {
            return;
        }
        const double wait =
            changeAt >= 0.0 ? std::min(restCheckPeriod, changeAt - now) : restCheckPeriod;
        window.waitEvents(wait);
        window.ensureAlive();
    }
}

} // namespace tessel
