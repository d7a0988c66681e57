#pragma once

#include "experiments/KernelAccess.h"
#include "platform/Gl.h"
#include "shaders/ShaderFolder.h"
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
    // Builds its variants from the kernels in the shader folder given.
    explicit ClockProbe(std::string shaderFolder = checkoutShaderFolder)
        : folder(std::move(shaderFolder)) {}

    // Whether the driver offers the shader clock.
    static bool available();
    // Whether the slot holds an N-body kernel, the only ones with a clock variant.
    static bool appliesTo(int slot) { return slot >= 2 && slot <= 5; }

    // Dispatches work group 0 of the clock variant of the slot's kernel with the parameters over
    // the data buffer and returns its lane 0's cycles per load; nothing when groups is 0, as the
    // kernel then never runs. Builds the variant on first
    // use and keeps it for these parameters.
    std::optional<double> measure(int slot, const KernelParameters& parameters, GLuint dataBuffer,
                                  GLuint groups);
    // Takes a clock variant built elsewhere (defines SHADER_CLOCK) for these parameters.
    void adopt(int slot, const KernelParameters& parameters,
               std::unique_ptr<ShaderProgram> variant);
    static DefineMap variantDefines() { return {{"SHADER_CLOCK", "1"}}; }

private:
    using Key = std::tuple<int, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t>;
    std::string folder;
    std::map<Key, std::unique_ptr<ShaderProgram>> programs;
};

} // namespace tessel
