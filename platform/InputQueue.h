#pragma once

#include <cstddef>
#include <deque>
#include <vector>

namespace tessel {

// One input event as the window system reported it.
struct InputEvent {
    enum class Kind { Key, Button, Scroll, Char, Cursor };
    Kind kind = Kind::Key;
    // Key code, button number or character; unused for a scroll.
    int code = 0;
    int scancode = 0;
    int action = 0;
    int mods = 0;
    // The scroll offsets, or the cursor position in window coordinates.
    double scrollX = 0.0;
    double scrollY = 0.0;
};

// Input events in the order they happened, handed out a frame at a time so that a GUI that
// samples key and button state once a frame sees every transition: a frame takes events from
// the front until one would be the second transition of the same key or button (or the second
// scroll), or a release after a press, and everything after it waits for the next frame, so
// order is kept and a key pressed with a modifier is seen with the modifier still down.
// Characters, and the keys that only type them, never end a frame's share: a frame takes all
// the text that came, except text typed after another key was pressed (Backspace, an arrow),
// which waits for that key to act, and a click after text waits for the text to reach the field
// it was typed into. Cursor moves never end a share either, except after a button
// changed in it: a click is seen where the pointer was when it happened, not where it went next.
class InputQueue {
public:
    // GLFW's action codes: 0 release, 1 press, 2 repeat.
    static constexpr int releaseAction = 0;
    // Far more than a person types between two frames; past it the oldest events go.
    static constexpr std::size_t capacity = 4096;

    void push(const InputEvent& event);
    // This frame's share, removed from the queue.
    std::vector<InputEvent> takeFrame();
    bool empty() const { return events.empty(); }
    // A key that only types characters: printable or on the keypad, without Ctrl, Alt or Super.
    static bool isTextKey(const InputEvent& event);
    std::size_t size() const { return events.size(); }

private:
    std::deque<InputEvent> events;
};

} // namespace tessel
