#pragma once

#include "spirv/SpirvModule.h"
#include "spirv/UniformBlocks.h"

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

// A uniform outside any block (GL's own, at an explicit location): a 32-bit scalar, or another
// type that --set cannot give.
struct LooseUniform {
    std::uint32_t location = 0;
    std::string name;
    BlockMember::Type type = BlockMember::Type::Other;
};

// A specialization constant: its SpecId, its name (OpName, or empty), its scalar type (Other for a
// boolean) and its default as a 32-bit word.
struct SpecConstant {
    std::uint32_t specId = 0;
    std::string name;
    BlockMember::Type type = BlockMember::Type::Other;
    std::uint32_t value = 0;
};

// What running a compute shader needs from its module: its local size, its buffer blocks and
// loose uniforms, its specialization constants; and what the tool cannot give it (images,
// samplers), each named in a line.
struct ShaderInterface {
    std::array<std::uint32_t, 3> localSize{1, 1, 1};
    std::vector<ShaderBuffer> buffers;
    std::vector<LooseUniform> uniforms;
    std::vector<SpecConstant> constants;
    std::vector<std::string> unbindable;

    std::uint32_t threads() const { return localSize[0] * localSize[1] * localSize[2]; }
};

ShaderInterface shaderInterface(const SpirvModule& module);

} // namespace tessel
