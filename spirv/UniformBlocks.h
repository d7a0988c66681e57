#pragma once

#include "spirv/SpirvModule.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessel {

// A member of a uniform block that a value can be set to: a 32-bit scalar at its byte offset.
struct BlockMember {
    enum class Type { Uint, Int, Float, Other };
    std::string name;
    std::uint32_t offset = 0;
    Type type = Type::Other;
};

// A uniform block of the module: its binding, its instance and type names, and its members.
struct UniformBlock {
    std::uint32_t binding = 0;
    std::string instance;
    std::string type;
    std::vector<BlockMember> members;
    // Whether it was the module's push-constant block, which GL has not.
    bool pushConstants = false;
};

// The module with its push-constant block, if any, made a uniform block at `binding` (GL has no
// push constants; the block's layout is kept), and every uniform block it then has.
struct UniformRewrite {
    std::vector<std::uint32_t> words;
    std::vector<UniformBlock> blocks;
};
// One past every binding the module decorates.
std::uint32_t nextFreeBinding(const SpirvModule& module);

UniformRewrite pushConstantsAsUniform(const std::vector<std::uint32_t>& words,
                                      std::uint32_t binding);

} // namespace tessel
