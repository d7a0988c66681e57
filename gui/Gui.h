#pragma once

#include "app/Measurements.h"
#include "app/RunStatistics.h"
#include "experiments/KernelSet.h"
#include "gui/RelativeRect.h"
#include "platform/Window.h"

namespace tessel {

// The layer over Dear ImGui: sets up the library and its back-ends, builds the node graph, and
// runs one GUI pass per frame. The Window must already have installed its GLFW callbacks, since
// the GUI's back-end chains to them.
class Gui {
public:
    explicit Gui(Window& window);
    ~Gui();
    Gui(const Gui&) = delete;
    Gui& operator=(const Gui&) = delete;

    // Settings window, the caption and legend, the node panels, then the GUI's draw data over what
    // is already drawn.
    // Ctrl+S and F12 set the export requests in the measurements.
    void draw(Window& window, const RelativeRect& settingsRect, KernelSet& kernels,
              RunStatistics& statistics, Measurements& measurements);
    // Whether input waits in the queue for later frames.
    bool inputPending() const;
    // Fixes position and size of the next GUI window; converts the rectangle's y-up to the
    // GUI's y-down.
    static void placeWindow(const SizeSource& size, const RelativeRect& rect);

    int settingsWindowFlags = 0;
    int nodeWindowFlags = 3;
    // The caption and the legend: text over the background, never in the way of a click.
    int overlayWindowFlags = 0;
};

} // namespace tessel
