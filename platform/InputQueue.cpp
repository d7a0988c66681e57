#include "platform/InputQueue.h"

#include <algorithm>
#include <utility>

namespace tessel {

void InputQueue::push(const InputEvent& event) {
    if (events.size() >= capacity) {
        events.pop_front();
    }
    events.push_back(event);
}

namespace {

// GLFW's codes, kept here so the queue stays free of the window system's header.
constexpr int firstPrintableKey = 39; // GLFW_KEY_APOSTROPHE; the space bar acts as a button
constexpr int lastPrintableKey = 162; // GLFW_KEY_WORLD_2
constexpr int firstKeypadKey = 320;   // GLFW_KEY_KP_0
constexpr int lastKeypadKey = 334;    // GLFW_KEY_KP_ADD
constexpr int keypadEqualKey = 336;   // GLFW_KEY_KP_EQUAL
constexpr int commandModifiers = 0x2 | 0x4 | 0x8; // GLFW_MOD_CONTROL | ALT | SUPER

} // namespace

bool InputQueue::isTextKey(const InputEvent& e) {
    if (e.kind != InputEvent::Kind::Key || (e.mods & commandModifiers) != 0) {
        return false;
    }
    return (e.code >= firstPrintableKey && e.code <= lastPrintableKey) ||
           (e.code >= firstKeypadKey && e.code <= lastKeypadKey) || e.code == keypadEqualKey;
}

std::vector<InputEvent> InputQueue::takeFrame() {
    std::vector<InputEvent> frame;
    std::vector<std::pair<InputEvent::Kind, int>> moved;
    bool pressed = false;
    bool commandPressed = false;
    bool buttonChanged = false;
    bool typed = false;
    while (!events.empty()) {
        const InputEvent& next = events.front();
        if (isTextKey(next)) {
            // Text arrives as characters: the keys that type them need no frame of their own.
            frame.push_back(next);
            events.pop_front();
            continue;
        }
        const bool keyOrButton =
            next.kind == InputEvent::Kind::Key || next.kind == InputEvent::Kind::Button;
        // A release waits for the frame after a press: Ctrl let go just after S would otherwise
        // turn Ctrl+S into a plain S.
        if (keyOrButton && next.action == releaseAction && pressed) {
            break;
        }
        // The GUI inserts a frame's characters before it acts on its keys: a character typed
        // after Backspace or an arrow waits until that key has acted.
        if (next.kind == InputEvent::Kind::Char && commandPressed) {
            break;
        }
        // A button changes where the pointer is at that moment; the moves after it wait, so that
        // the GUI sees the change there and not where the pointer went on to.
        if (next.kind == InputEvent::Kind::Cursor && buttonChanged) {
            break;
        }
        // Characters go to the field that has the focus in the frame they arrive: a click that
        // may move the focus waits until they have been taken.
        if (next.kind == InputEvent::Kind::Button && typed) {
            break;
        }
        typed = typed || next.kind == InputEvent::Kind::Char;
        if (keyOrButton && next.action != releaseAction) {
            pressed = true;
            commandPressed = commandPressed || next.kind == InputEvent::Kind::Key;
        }
        buttonChanged = buttonChanged || next.kind == InputEvent::Kind::Button;
        if (next.kind != InputEvent::Kind::Char && next.kind != InputEvent::Kind::Cursor) {
            const std::pair<InputEvent::Kind, int> source{
                next.kind, next.kind == InputEvent::Kind::Scroll ? 0 : next.code};
            if (std::find(moved.begin(), moved.end(), source) != moved.end()) {
                break;
            }
            moved.push_back(source);
        }
        frame.push_back(next);
        events.pop_front();
    }
    return frame;
}

} // namespace tessel
