#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessel {

// What SPIRV-Tools says of a module, for the Vulkan 1.1 / universal 1.3 environment glslang and
// most compilers target.
struct SpirvCheck {
    std::vector<std::uint32_t> words;
    // Empty when it succeeded; else the tool's own message, with the instruction where it has one.
    std::string error;
};

// The module written as SPIR-V assembly text (spirv-as's form).
SpirvCheck assembleSpirv(const std::string& text);
// Why the module is not valid SPIR-V; empty when it is.
std::string validateSpirv(const std::vector<std::uint32_t>& words);
// The module as assembly text, ids by their names where it has them; for messages and tests.
std::string disassembleSpirv(const std::vector<std::uint32_t>& words);

} // namespace tessel
