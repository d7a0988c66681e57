#pragma once

#include <cstdint>
#include <string>

namespace tessel {

struct WindowSettings {
    std::int32_t width = 1366;
    std::int32_t height = 768;
    std::string title = "bank conflicts";
    bool resizable = true;
    std::int32_t samples = 0;
    std::int32_t depthBits = 32;
    std::int32_t stencilBits = 0;
    // A hidden window only carries the GL context (the sweep).
    bool visible = true;
    // The vendor, renderer and version lines go to standard output, or to standard error where
    // standard output carries results (the sweep).
    bool identifyOnStdout = true;
};

} // namespace tessel
