#include "files/WidgetMapFile.h"

#include "platform/OutputFile.h"

#include <nlohmann/json.hpp>

namespace tessel {

std::string widgetMapJson(const std::map<std::string, std::array<float, 4>>& rects) {
    nlohmann::json map = nlohmann::json::object();
    for (const auto& [label, rect] : rects) {
        map[label] = rect;
    }
    return map.dump(1) + "\n";
}

std::string writeWidgetMap(const std::string& path,
                           const std::map<std::string, std::array<float, 4>>& rects) {
    return replaceFileAtomically(path, widgetMapJson(rects));
}

} // namespace tessel
