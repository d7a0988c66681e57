#pragma once

#include "spirv/SpirvModule.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tessel {

// A buffer block the shader declares: where it is bound and whether the shader may write it.
struct ShaderBuffer {
    std::uint32_t binding = 0;
    std::string name;
    // A storage block (buffer); otherwise a uniform block.
    bool storage = true;
};

// What running a compute shader needs from its module: its local size and its buffer blocks;
// and what the tool cannot give it (images, samplers), each named in a line.
struct ShaderInterface {
    std::array<std::uint32_t, 3> localSize{1, 1, 1};
    std::vector<ShaderBuffer> buffers;
    std::vector<std::string> unbindable;

    std::uint32_t threads() const { return localSize[0] * localSize[1] * localSize[2]; }
};

ShaderInterface shaderInterface(const SpirvModule& module);

} // namespace tessel
