#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tessel {

// A SPIR-V module that cannot be read: not SPIR-V, cut short, or an instruction that overruns.
struct SpirvError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One instruction: its opcode and the words after the first, as the module holds them.
struct SpirvInstruction {
    std::uint32_t opcode = 0;
    std::vector<std::uint32_t> operands;

    // The result id and the result type id, where the opcode has them (0 otherwise).
    std::uint32_t resultId() const;
    std::uint32_t resultType() const;
    // The literal string starting at operand `first`, and the operand after it.
    std::string literalString(std::size_t first) const;
    std::size_t afterString(std::size_t first) const;
};

// A SPIR-V module as its header and its instructions in order, read from and written back to
// words, so that a pass can rewrite it over the module's own words (no other representation).
// Nothing here needs GL.
class SpirvModule {
public:
    // Throws SpirvError naming what is wrong: the magic number, the header, an instruction's
    // word count. Accepts either byte order.
    static SpirvModule parse(const std::vector<std::uint32_t>& words);
    // The words of a .spv file's bytes; throws SpirvError for a size that is not whole words.
    static std::vector<std::uint32_t> wordsOfBytes(const std::string& bytes);

    std::vector<std::uint32_t> words() const;

    std::uint32_t version() const { return header[1]; }
    // One past the largest id; newId() hands out the next.
    std::uint32_t bound() const { return header[3]; }
    std::uint32_t newId() { return header[3]++; }

    std::vector<SpirvInstruction> instructions;

private:
    std::uint32_t header[5] = {};
};

// Whether the opcode ends a block: a branch, a switch, a return, a kill, OpUnreachable.
bool isBlockTerminator(std::uint32_t opcode);

// The module without its line instructions (OpLine, OpNoLine): Mesa refuses a module that has
// one before its first function, so the driver gets the module without them and the lines are
// read on the host.
std::vector<std::uint32_t> withoutLines(const std::vector<std::uint32_t>& words);

// The module with the specialization constants given (SpecId, value) set as its defaults, so that
// the host reads the sizes and strides the run uses: a 32-bit integer or float constant takes the
// value's bits, a boolean is true for any value but 0. Returns the ids asked for that the module
// has no specialization constant of.
std::vector<std::uint32_t>
withSpecialization(std::vector<std::uint32_t>& words,
                   const std::vector<std::pair<std::uint32_t, std::uint32_t>>& constants);

// A literal string as SPIR-V words: UTF-8, nul-terminated, padded to whole words.
std::vector<std::uint32_t> stringWords(const std::string& text);

} // namespace tessel
