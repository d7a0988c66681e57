#pragma once

#include "measure/RatioEstimate.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace tessel {

// What a timing series measured, in words and numbers.
struct SeriesSummary {
    // The kernel's shader file name without folder and extension.
    std::string kernel;
    // The experiment and pattern as the settings window names them.
    std::string pattern;
    std::int32_t baseIndex = 0;
    std::int32_t stride = 1;
    std::string sharedSize;
    std::string localSize;
    int banks = 16;
    std::int32_t runs = 0;
    float medianMs = 0.0f;
    float minMs = 0.0f;
    float maxMs = 0.0f;
    float averageMs = 0.0f;
    float referenceMedianMs = 0.0f;
    RatioEstimate ratio;
    // Work groups dispatched, and the model's worst degree and mean passes over all loads.
    std::uint32_t groups = 0;
    int predictedDegree = 0;
    double meanPasses = 0.0;
    // Medians of the shader clock, where it was measured.
    std::optional<double> cyclesPerLoad;
    std::optional<double> referenceCyclesPerLoad;
    // The custom kernels' index as typed and the block's row width; empty for the other kernels.
    std::string expression;
    std::string width;
};

// The finished series of this session, newest last; the oldest go past the capacity.
class SeriesHistory {
public:
    static constexpr std::size_t capacity = 50;

    void add(SeriesSummary summary);
    const std::deque<SeriesSummary>& entries() const { return series; }

private:
    std::deque<SeriesSummary> series;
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

} // namespace tessel
