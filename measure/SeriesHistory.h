#pragma once

#include "measure/StudyRow.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace tessel {

// The finished series of this session, newest last; the oldest go past the capacity.
class SeriesHistory {
public:
    static constexpr std::size_t capacity = 50;

    void add(StudyRow summary);
    const std::deque<StudyRow>& entries() const { return series; }

private:
    std::deque<StudyRow> series;
};

// The GL implementation the timings were taken on.
struct RendererInfo {
    std::string renderer;
    // GL_VERSION less its leading version number, e.g. "Mesa 22.3.6".
    std::string driver;
    // The version number GL_VERSION starts with, e.g. "4.5".
    std::string glVersion;
};

// Splits a GL_VERSION string such as "4.5 (Core Profile) Mesa 22.3.6".
RendererInfo describeRenderer(const std::string& renderer, const std::string& versionString);
// llvmpipe, softpipe and swrast run kernels on the CPU, where shared memory has no banks.
bool isSoftwareRenderer(const std::string& renderer);
// What the window and the sweep say of times taken on a software renderer.
inline constexpr const char* softwareRendererNote =
    "software renderer: timings do not show shared-memory bank conflicts";

} // namespace tessel
