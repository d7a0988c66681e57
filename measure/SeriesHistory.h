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

// A finished series as the history lists it: "N-Body generalized, base 0, stride 2, sizes
// 4096/64, 16 banks"; a custom index names its width, base and stride only where it reads them
// ("Custom access, x * 33 + y, width 32, sizes 4096/64, 32 banks").
std::string seriesLabel(const StudyRow& row);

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
// The same beside each figure a software renderer's timing gives: a ratio, a dot, the cycles.
inline constexpr const char* softwareTimingNote = "software renderer: not bank timing";
// The text with the note after it, in parentheses, where the renderer is a software one.
std::string withTimingNote(const std::string& text, const RendererInfo& renderer);

} // namespace tessel
