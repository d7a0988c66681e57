#pragma once

#include <array>
#include <map>
#include <string>

namespace tessel {

// The rectangles of one frame's labelled widgets, in window pixels (x, y down, width, height),
// so that a test can find a widget by its label rather than by where it happens to stand. A
// label is named by its text before "##" (by the part after it where nothing stands before);
// where that differs from the full label, the full one is named too. A repeated name keeps its
// first widget.
class WidgetMap {
public:
    using Rect = std::array<float, 4>;
    using Rects = std::map<std::string, Rect>;

    // Starts the frame's map.
    void beginFrame() { current.clear(); }
    // Names the last widget the GUI drew; call right after it.
    void note(const std::string& label);
    // Names the GUI window being drawn, its whole rectangle.
    void noteWindow(const std::string& label);
    const Rects& rects() const { return current; }
    // The name a label is known by: "Broadcast" for "Broadcast##2nd", "stride" for "##stride".
    static std::string nameOf(const std::string& label);

private:
    Rects current;
};

} // namespace tessel
