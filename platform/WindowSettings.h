#pragma once

#include <cstdint>
#include <string>

namespace tessel {

struct WindowSettings {
    std::int32_t width = 1366;
    std::int32_t height = 768;
    std::string title = "bank conflicts";
    bool resizable = true;
    std::int32_t samples = 1;
    std::int32_t depthBits = 32;
    std::int32_t stencilBits = 0;
};

} // namespace tessel
