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
    while (!events.empty()) {
        const InputEvent& next = events.front();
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
