#pragma once

#include "spirv/UniformBlocks.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tessel {

// A number as --set, --constant and the window's fields take it, read one way for all: a decimal
// integer (with a sign; no leading zero, which C and GLSL would read as octal), a hexadecimal one
// (0x…), or a float (with a point or an exponent), finite.
struct InputNumber {
    bool isFloat = false;
    // The integer's value, or the float's.
    long long integer = 0;
    float real = 0.0f;
};

std::optional<InputNumber> readInputNumber(const std::string& text);

// The 32-bit word that sets a value of that type to the text, or why it does not fit
// ("4294967297 does not fit a 32-bit unsigned integer", "1.5 is a float, and the constant is an
// integer"). Uint takes 0 to 2^32 − 1, Int −2^31 to 2^31 − 1, Float any number (an integer as
// its float), Other (a boolean constant) 0 or 1.
struct InputWord {
    std::uint32_t word = 0;
    std::string problem;
};
InputWord inputWord(const std::string& text, BlockMember::Type type);

} // namespace tessel
