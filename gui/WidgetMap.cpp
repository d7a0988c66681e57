#include "gui/WidgetMap.h"

#include <imgui.h>

namespace tessel {

std::string WidgetMap::nameOf(const std::string& label) {
    const std::size_t hashes = label.find("##");
    if (hashes == std::string::npos) {
        return label;
    }
    if (hashes > 0) {
        return label.substr(0, hashes);
    }
    const std::size_t name = label.find_first_not_of('#');
    return name == std::string::npos ? label : label.substr(name);
}

void WidgetMap::note(const std::string& label) {
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    const Rect rect{min.x, min.y, max.x - min.x, max.y - min.y};
    current.emplace(nameOf(label), rect);
    current.emplace(label, rect);
}

void WidgetMap::noteWindow(const std::string& label) {
    const ImVec2 at = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    current.insert_or_assign(label, Rect{at.x, at.y, size.x, size.y});
}

} // namespace tessel
