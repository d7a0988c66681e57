#include "gui/MessageStrip.h"

#include "gui/Gui.h"
#include "gui/NodeGraph.h"
#include "gui/RelativeRect.h"

#include <imgui.h>

#include <utility>

namespace tessel {

void MessageStrip::post(std::string message, bool error, double now) {
    shown = std::move(message);
    isError = error;
    postedAt = now;
}

double MessageStrip::secondsLeft(double now) const {
    const double left = postedAt + shownSeconds - now;
    return shown.empty() || left <= 0.0 ? -1.0 : left;
}

void MessageStrip::draw(const SizeSource& size, int windowFlags, double now,
                        const PictureFrame& frame, float lowestTop) const {
    if (secondsLeft(now) < 0.0) {
        return;
    }
    // The caption's strip, two lines down: the caption takes one or two; below the caption's
    // text where that reaches further.
    const RelativeRect strip(size, frame.x(0.3f), topRowY + nodeHeight + 0.005f, frame.x(0.99f),
                             0.94f);
    Gui::placeWindow(size, strip);
    const float top = static_cast<float>(size.height()) - static_cast<float>(strip.y()) -
                      static_cast<float>(strip.height());
    if (lowestTop > top) {
        ImGui::SetNextWindowPos(ImVec2(static_cast<float>(strip.x()), lowestTop));
    }
    ImGui::Begin("##messages", nullptr, windowFlags);
    ImGui::PushStyleColor(ImGuiCol_Text,
                          Gui::toneColour(isError ? Gui::Tone::Failure : Gui::Tone::Success));
    ImGui::TextWrapped("%s", shown.c_str());
    ImGui::PopStyleColor();
    ImGui::End();
}

} // namespace tessel
