#pragma once

#include "measure/TimingEngine.h"
#include "platform/Window.h"

#include <functional>

namespace tessel {

// When the window's loop draws, measures and rests. Input is drawn at once, but no more often than
// a 60 Hz screen shows frames, with a few frames after it for what the GUI settles a frame later;
// while measuring, the window is drawn every fifth of a second (less often where a redraw is slow,
// at least once a second) and the loop measures in between; resting, it sleeps until input, a
// window to draw anew or a timed text going away, and still looks at the window now and then.
class FramePacing {
public:
    // A frame begins at `now`: input of this frame or a resize asks for a few frames more, a
    // window uncovered or shown at the start for this one.
    void beginFrame(bool input, bool resized, double now);
    // The frame was presented at `now`; notDrawing is what of it was no part of drawing (a
    // change's rebuild).
    void endFrame(double now, double notDrawing);
    double lastPresented() const { return presented; }

    // Advances the measuring step while measuring() holds, until a redraw is due; step is asked
    // before every dispatch whether to stop.
    void measureUntilRedraw(Window& window, const std::function<bool()>& measuring,
                            const std::function<void(const TimingEngine::Interruption&)>& step);
    // Sleeps while !measuring(), until input or a window to draw anew wants a frame, or the
    // timed text due in secondsUntilChange (negative for none) changes.
    void rest(Window& window, const std::function<bool()>& measuring, double secondsUntilChange);

private:
    bool redrawWanted(Window& window);

    int framesToSettle = 0;
    bool refreshPending = false;
    double frameStart = 0.0;
    double presented = 0.0;
    // What the last frame took to draw and show.
    double drawSeconds = 0.0;
};

} // namespace tessel
