#pragma once

#include "experiments/KernelAccess.h"
#include "platform/Gl.h"
#include "shaders/ShaderProgram.h"

#include <map>
#include <memory>
#include <optional>
#include <tuple>

namespace tessel {

// Cycles per shared load measured inside an N-body kernel with the shader clock
// (GL_ARB_shader_clock): the variant compiled with SHADER_CLOCK reads the clock around its load
// loop, so dispatch overhead cannot dilute the figure. Needs a current GL context.
class ClockProbe {
public:
    // Whether the driver offers the shader clock.
    static bool available();
    // Whether the slot holds an N-body kernel, the only ones with a clock variant.
    static bool appliesTo(int slot) { return slot >= 2 && slot <= 5; }

    // Dispatches the clock variant of the slot's kernel with the parameters over the bound data
    // buffer and returns lane 0's cycles per load in work group 0. Builds the variant on first
    // use and keeps it for these parameters.
    std::optional<double> measure(int slot, const KernelParameters& parameters, GLuint dataBuffer,
                                  GLuint groups);

private:
    using Key = std::tuple<int, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t>;
    std::map<Key, std::unique_ptr<ShaderProgram>> programs;
};

} // namespace tessel
