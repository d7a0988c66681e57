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

std::vector<InputEvent> InputQueue::takeFrame() {
    std::vector<InputEvent> frame;
    std::vector<std::pair<InputEvent::Kind, int>> moved;
    bool pressed = false;
    while (!events.empty()) {
        const InputEvent& next = events.front();
        const bool keyOrButton =
            next.kind == InputEvent::Kind::Key || next.kind == InputEvent::Kind::Button;
        // A release waits for the frame after a press: Ctrl let go just after S would otherwise
        // turn Ctrl+S into a plain S.
        if (keyOrButton && next.action == releaseAction && pressed) {
            break;
        }
        if (keyOrButton && next.action != releaseAction) {
            pressed = true;
        }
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
