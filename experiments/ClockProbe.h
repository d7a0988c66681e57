#pragma once

#include "experiments/ProgramCache.h"
#include "platform/Gl.h"

#include <optional>

namespace tessel {

// Cycles per load measured inside a kernel with the shader clock (GL_ARB_shader_clock): the
// clock variant reads the clock around its load loop, so dispatch overhead cannot dilute the
// figure. Needs a current GL context.
class ClockProbe {
public:
    // Takes its variants from the cache given, which must outlive it.
    explicit ClockProbe(ProgramCache& cache) : cache(cache) {}

    // Whether the driver offers the shader clock.
    static bool available();
    static bool appliesTo(Kernel kernel) { return kernelInfo(kernel).clocked; }

    // Dispatches work group 0 of the kernel's clock variant with the parameters over the data
    // buffer, runs times, and returns the median of its lane 0's cycles per load: the latency of
    // one load in one work group running alone. Nothing when groups is 0, as the kernel then
    // never runs. The variant comes from the cache, built there on first use.
    static constexpr int runs = 15;
    std::optional<double> measure(Kernel kernel, const KernelParameters& parameters,
                                  GLuint dataBuffer, GLuint groups);

private:
    ProgramCache& cache;
};

} // namespace tessel
