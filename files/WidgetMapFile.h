#pragma once

#include <array>
#include <map>
#include <string>

namespace tessel {

// The widget map as the tests read it: {"label": [x, y, width, height], ...} in window pixels.
std::string widgetMapJson(const std::map<std::string, std::array<float, 4>>& rects);
// Replaces the file atomically with the map, as the settings file is replaced; returns what went
// wrong, empty when it was written.
std::string writeWidgetMap(const std::string& path,
                           const std::map<std::string, std::array<float, 4>>& rects);

} // namespace tessel
