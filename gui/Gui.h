#pragma once

#include "experiments/PictureStyle.h"
#include "gui/RelativeRect.h"
#include "platform/SizeSource.h"
#include "platform/Window.h"

#include <imgui.h>

#include <array>
#include <optional>
#include <string>

namespace tessel {

// The layer over Dear ImGui: sets up the library and its back-ends, hands it the window's queued
// input a frame at a time, and renders what a frame's widgets drew.
class Gui {
public:
    // Makes the window queue its input; the library samples input once a frame.
    explicit Gui(Window& window);
    ~Gui();
    Gui(const Gui&) = delete;
    Gui& operator=(const Gui&) = delete;

    // Starts a GUI frame with this frame's share of the queued input.
    void beginFrame(Window& window);
    // Draws the frame's GUI windows over what is already drawn.
    void endFrame();
    // Ctrl+S and F12 in this frame.
    static bool savePressed();
    // F8: measuring stops or goes on.
    static bool pausePressed();
    // F6: the chosen pattern pinned as A, or A unpinned.
    static bool pinPressed();
    // F12: the whole window.
    static bool screenshotPressed();
    // Shift+F12: the picture alone.
    static bool pictureExportPressed();
    // The GUI's colours for the theme's background.
    void setTheme(Theme theme);
    // What a line of text says beyond its words, and its colour on the theme's background.
    enum class Tone { Failure, Warning, Success };
    static ImVec4 toneColour(Tone tone);
    // Fixes position and size of the next GUI window; converts the rectangle's y-up to the
    // GUI's y-down.
    static void placeWindow(const SizeSource& size, const RelativeRect& rect);
    // A tooltip for the item just drawn, wrapped to about thirty glyphs a line so that a long one
    // stays inside the window rather than running past its edge.
    static void showTooltip(const std::string& text);
    // A vertical edge at x pixels from the left that can be dragged; where the pointer has
    // dragged it this frame, if it has.
    static std::optional<float> draggedEdge(const SizeSource& size, float x, const char* id);

    int settingsWindowFlags = 0;
    int nodeWindowFlags = 3;
    // The caption and the legend: text over the background, never in the way of a click.
    int overlayWindowFlags = 0;

private:
    void deliverInput(Window& window);

    // Where the pointer was at the last event the GUI has been given.
    std::optional<ImVec2> deliveredPointer;
    // The buttons as the events given so far left them, and those pressed in this frame's share:
    // the back-end reads the window system's state now, which may hold a press the queue has
    // not handed out yet, and a click would land before the text typed ahead of it.
    std::array<bool, 5> deliveredButtons{};
    std::array<bool, 5> pressedInShare{};
};

} // namespace tessel
