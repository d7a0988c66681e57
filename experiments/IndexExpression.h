#pragma once

#include "experiments/RequestModel.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessel {

// The values an index expression may name for one lane: its index in the work group, the base
// index and stride fields, and the row width of the 2-D block. x = tid % width and
// y = tid / width follow from them, lanes counted x first.
struct IndexNames {
    std::uint32_t tid = 0;
    std::uint32_t base = 0;
    std::uint32_t stride = 0;
    std::uint32_t width = 32;
};

// What went wrong evaluating for one lane; GLSL leaves both undefined.
enum class IndexFault { None, DividesByZero, ShiftsTooFar };

// A typed index expression, parsed by the program and evaluated with the semantics of 32-bit
// unsigned GLSL arithmetic: every operation wraps modulo 2^32. Names tid, x, y, base, stride and
// width; decimal and hexadecimal literals up to 2^32 - 1 (a GLSL "u" suffix allowed); unary - and
// ~; binary
// * / % + - << >> & ^ | with C's precedence and left associativity; parentheses. GL-free.
class IndexExpression {
public:
    static constexpr std::size_t maxLength = 256;
    // The canonical text of a typed one is at most five times as long (a one-character operator
    // becomes "(a + b)"); the program's own re-parses allow that much.
    static constexpr std::size_t maxCanonicalLength = 8 * maxLength;

    struct Parse;
    // The expression, or a message that names the column (from 1) where it goes wrong:
    // "column 7: unknown name 'tidx'". Typed text may be maxLength long.
    static Parse parse(const std::string& text, std::size_t limit = maxLength);

    // The value for one lane, or the fault that leaves it undefined.
    struct Value {
        std::uint32_t value = 0;
        IndexFault fault = IndexFault::None;
    };
    Value evaluate(const IndexNames& names) const;
    // The first lane of 0 ... lanes - 1 whose value is undefined, said as "thread 0 divides by
    // zero" or "thread 3 shifts by 32 or more"; empty when every lane has a value.
    std::string firstLaneFault(std::uint32_t lanes, std::uint32_t base, std::uint32_t stride,
                               std::uint32_t width) const;
    // Which of the values that come from the settings the expression reads (x and y read the
    // width): what it does not read cannot change its value.
    struct Reads {
        bool base = false;
        bool stride = false;
        bool width = false;
    };
    Reads reads() const;
    // Fully parenthesised, literals unsigned ("((x * 32u) + y)"): what the kernels are built
    // with, never the typed text.
    std::string canonical() const;
    // The canonical text of a text that must parse, typed or canonical already;
    // std::invalid_argument with the parse error otherwise.
    static std::string canonicalOf(const std::string& text);

private:
    enum class Kind { Literal, Name, Negate, Complement, Binary };
    struct Node {
        Kind kind = Kind::Literal;
        // The literal's value, or which name.
        std::uint32_t value = 0;
        char op = 0;
        std::size_t left = 0;
        std::size_t right = 0;
    };
    class Parser;

    Value evaluateNode(std::size_t node, const IndexNames& names) const;
    std::string canonicalNode(std::size_t node) const;

    std::vector<Node> nodes;
    std::size_t root = 0;
};

// Accesses worth knowing, as the settings window offers them: a name, the index it fills in, and
// the element and what is done with it.
struct IndexPreset {
    const char* name;
    const char* text;
    int elementBits = 32;
    AccessKind access = AccessKind::Load;
};
inline constexpr std::array<IndexPreset, 11> indexPresets = {{
    {"row read", "y * 32 + x"},
    {"column read of a 32 \xc3\x97 32 tile", "x * 32 + y"},
    {"column read, padded to 33", "x * 33 + y"},
    {"column read, XOR swizzle", "x * 32 + (y ^ x)"},
    {"stride 2", "2 * tid"},
    {"broadcast", "base"},
    {"128-bit row read", "tid", 128, AccessKind::Load},
    {"64-bit stride 2", "tid * 2", 64, AccessKind::Load},
    {"column write of a 32 \xc3\x97 32 tile", "x * 32 + y", 32, AccessKind::Store},
    {"column write, padded to 33", "x * 33 + y", 32, AccessKind::Store},
    {"atomic histogram of 16 bins", "tid % 16", 32, AccessKind::Atomic},
}};

struct IndexExpression::Parse {
    std::optional<IndexExpression> expression;
    std::string error;
};

} // namespace tessel
