#pragma once

#include "experiments/KernelBuilder.h"
#include "platform/Gl.h"

#include <map>
#include <memory>
#include <optional>
#include <tuple>

namespace tessel {

// Cycles per load measured inside a kernel with the shader clock (GL_ARB_shader_clock): the
// clock variant reads the clock around its load loop, so dispatch overhead cannot dilute the
// figure. Needs a current GL context.
class ClockProbe {
public:
    // Builds its variants with the builder given, which must outlive it.
    explicit ClockProbe(const KernelBuilder& builder) : builder(builder) {}

    // Whether the driver offers the shader clock.
    static bool available();
    static bool appliesTo(Kernel kernel) { return kernelInfo(kernel).clocked; }

    // Dispatches work group 0 of the kernel's clock variant with the parameters over the data
    // buffer, runs times, and returns the median of its lane 0's cycles per load: the latency of
    // one load in one work group running alone. Nothing when groups is 0, as the kernel then
    // never runs. Builds the variant on first use and keeps it for these parameters.
    static constexpr int runs = 15;
    std::optional<double> measure(Kernel kernel, const KernelParameters& parameters,
                                  GLuint dataBuffer, GLuint groups);
    // Takes a clock variant built elsewhere for these parameters.
    void adopt(Kernel kernel, const KernelParameters& parameters,
               std::unique_ptr<ShaderProgram> variant);

private:
    using Key = std::tuple<Kernel, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t>;
    const KernelBuilder& builder;
    std::map<Key, std::unique_ptr<ShaderProgram>> programs;
};

} // namespace tessel
