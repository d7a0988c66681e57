#pragma once

#include "spirv/SpirvModule.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tessel {

// What a shared-memory access does to its element.
enum class SharedAccessKind { Load, Store, Atomic };

// A part of an access's offset that depends on the run: the value of an id (an integer, taken as
// unsigned) times a stride in words.
struct OffsetTerm {
    std::uint32_t index = 0;
    std::uint32_t stride = 0;

    bool operator==(const OffsetTerm& o) const { return index == o.index && stride == o.stride; }
};

// Where an access lands in its variable, in 4-byte words from the variable's start: a constant
// part and the terms the run supplies.
struct WordOffset {
    std::uint32_t constant = 0;
    std::vector<OffsetTerm> terms;

    bool operator==(const WordOffset& o) const {
        return constant == o.constant && terms == o.terms;
    }
};

// A variable in Workgroup storage: shared memory.
struct SharedVariable {
    std::uint32_t id = 0;
    // Its name in the module (OpName), or "%ID" where it has none.
    std::string name;
    // Its size in 4-byte words by the layout rule.
    std::uint32_t words = 0;
};

// One instruction that accesses shared memory: a load, a store or an atomic, where it stands in
// the module and in the source, the variable it reaches, the words of its element and where in
// the variable they lie. An OpCopyMemory between shared variables is two sites, its load first.
struct SharedSite {
    // In the order the module holds them, from 0.
    std::size_t id = 0;
    // The instruction's place among the module's instructions, and the function it is in. A
    // composite's access is one site a part (see findSharedAccesses), all of one instruction.
    std::size_t instruction = 0;
    std::uint32_t function = 0;
    SharedAccessKind kind = SharedAccessKind::Load;
    std::uint32_t variable = 0;
    std::string variableName;
    // The part's 4-byte words, and its bytes (fewer than a word for 8- and 16-bit elements).
    std::uint32_t words = 1;
    std::uint32_t bytes = 4;
    // The offset's unit: 4, words, or 1, bytes where the part is no whole words; the lane's word
    // is then the byte offset over 4, and lanes on bytes of one word touch one word.
    std::uint32_t unitBytes = 4;
    WordOffset offset;
    // From the OpLine in force, empty and 0 where the module has none; columns from 1, 0 unknown.
    std::string file;
    int line = 0;
    int column = 0;
};

// Every shared variable and access site of a module, and what could not be placed (an access
// through a pointer the pass cannot follow, a type without a size), said rather than dropped.
struct SharedAccessScan {
    std::vector<SharedVariable> variables;
    std::vector<SharedSite> sites;
    std::vector<std::string> notes;
    // Of the notes, the accesses left out: the figures then cover less than the shader does.
    std::size_t leftOut = 0;
};

// A load, store or copy of a struct, array or matrix is the sequence of its parts' accesses, each
// a scalar or a vector of at most 128 bits (a matrix by columns, a row-major one by rows, wider
// vectors in 128-bit parts), a site each in member order, as GPU compilers split them.
// An atomic load or store is a load or a store.
// The layout rule: explicit Offset, ArrayStride and MatrixStride decorations where the module
// lays shared memory out itself (WorkgroupMemoryExplicitLayoutKHR), std430 otherwise (scalars their
// size, vec2 aligned to two components, vec3 and vec4 to four, arrays strided by their element's
// size rounded to its alignment, matrices as arrays of columns). A variable's base does not change
// any degree: every lane of a request adds the same base, which moves every bank by the same
// amount.
SharedAccessScan findSharedAccesses(const SpirvModule& module);

const char* sharedAccessKindName(SharedAccessKind kind);

} // namespace tessel
