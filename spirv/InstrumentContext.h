#pragma once

#include "spirv/AccessInstrumentation.h"
#include "spirv/CallPaths.h"
#include "spirv/SpirvModule.h"

#include <spirv/unified1/spirv.hpp11>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// What the stages of the recording pass share: the module's declarations, its control flow, the
// one patch list every stage adds to, and the ids of what the recording declares.
namespace tessel::instrument {

using spv::Op;
using Code = std::vector<SpirvInstruction>;

constexpr std::uint32_t op(Op o) {
    return static_cast<std::uint32_t>(o);
}

inline SpirvInstruction make(Op opcode, std::vector<std::uint32_t> operands) {
    return {op(opcode), std::move(operands)};
}

// The declarations the recording needs, found in the module where it has them (a non-aggregate
// type may be declared once only) or added before its functions, and the decorations added after
// its own.
class Declarations {
public:
    explicit Declarations(SpirvModule& module) : module(module) {
        for (std::size_t i = 0; i < module.instructions.size(); ++i) {
            if (module.instructions[i].opcode == op(Op::OpFunction)) {
                break;
            }
            globalsEnd = i + 1;
        }
    }

    // A type, reused where the module declares the same one.
    std::uint32_t type(Op opcode, const std::vector<std::uint32_t>& operands) {
        const auto same = [&](const SpirvInstruction& existing) {
            return existing.opcode == op(opcode) &&
                   existing.operands.size() == operands.size() + 1 &&
                   std::equal(operands.begin(), operands.end(), existing.operands.begin() + 1);
        };
        for (std::size_t i = 0; i < globalsEnd; ++i) {
            if (same(module.instructions[i])) {
                return module.instructions[i].operands[0];
            }
        }
        for (const SpirvInstruction& added : globals) {
            if (same(added)) {
                return added.operands[0];
            }
        }
        return fresh(opcode, operands);
    }
    // A declaration of its own: a struct, an array, a variable.
    std::uint32_t fresh(Op opcode, std::vector<std::uint32_t> operands) {
        const std::uint32_t id = module.newId();
        operands.insert(operands.begin(), id);
        globals.push_back(make(opcode, std::move(operands)));
        return id;
    }
    // A constant or variable: its result type first.
    std::uint32_t typed(Op opcode, std::uint32_t type, std::vector<std::uint32_t> operands) {
        const std::uint32_t id = module.newId();
        operands.insert(operands.begin(), {type, id});
        globals.push_back(make(opcode, std::move(operands)));
        return id;
    }
    std::uint32_t uintConstant(std::uint32_t value) {
        const auto at = constants.find(value);
        if (at != constants.end()) {
            return at->second;
        }
        return constants[value] = typed(Op::OpConstant, uintType(), {value});
    }
    std::uint32_t uintType() {
        if (uint == 0) {
            uint = type(Op::OpTypeInt, {32, 0});
        }
        return uint;
    }
    void decorate(Op opcode, std::vector<std::uint32_t> operands) {
        annotations.push_back(make(opcode, std::move(operands)));
    }

    // Writes what was added into the module: decorations after its own, declarations before its
    // functions. Instruction indices taken before this move.
    void commit();

    std::size_t globalsEnd = 0;

private:
    SpirvModule& module;
    std::vector<SpirvInstruction> globals;
    std::vector<SpirvInstruction> annotations;
    std::map<std::uint32_t, std::uint32_t> constants;
    std::uint32_t uint = 0;
};

// A builtin input the recording reads: the module's own variable where it has one, else a new one
// added to the entry point's interface.
struct BuiltinInput {
    std::uint32_t variable = 0;
    std::uint32_t type = 0;
};

// A block of a function: its label, where its OpLabel and its terminator stand.
struct BlockFacts {
    std::uint32_t label = 0;
    std::size_t first = 0;
    std::size_t terminator = 0;
    std::size_t function = 0;
};

inline std::vector<std::uint32_t> successorsOf(const SpirvInstruction& terminator) {
    const auto& o = terminator.operands;
    switch (static_cast<Op>(terminator.opcode)) {
    case Op::OpBranch:
        return {o.at(0)};
    case Op::OpBranchConditional:
        return {o.at(1), o.at(2)};
    case Op::OpSwitch: {
        // 32-bit selectors: a literal, then its label.
        std::vector<std::uint32_t> targets{o.at(1)};
        for (std::size_t i = 3; i < o.size(); i += 2) {
            targets.push_back(o[i]);
        }
        return targets;
    }
    default:
        break;
    }
    return {};
}

// A structured loop: where its header stands, its merge and continue target, and which of the
// header's predecessors enter it and which come back round.
struct LoopFacts {
    std::uint32_t header = 0;
    std::size_t headerAfterPhis = 0;
    std::size_t loopMerge = 0;
    std::uint32_t merge = 0;
    std::vector<std::uint32_t> entries;
    std::vector<std::uint32_t> backs;
    std::string file;
    int line = 0;
};

class ControlFlow {
public:
    explicit ControlFlow(const SpirvModule& module) : module(module) {
        std::size_t function = 0;
        for (std::size_t at = 0; at < module.instructions.size(); ++at) {
            const SpirvInstruction& i = module.instructions[at];
            if (i.opcode == op(Op::OpFunction)) {
                ++function;
            } else if (i.opcode == op(Op::OpLabel)) {
                blocks[i.operands[0]] = {i.operands[0], at, at, function};
                order.push_back(i.operands[0]);
            } else if (isBlockTerminator(i.opcode) && !order.empty()) {
                blocks[order.back()].terminator = at;
            }
        }
        for (const std::uint32_t label : order) {
            for (const std::uint32_t next : successors(label)) {
                predecessors[next].push_back(label);
            }
        }
    }

    std::vector<std::uint32_t> successors(std::uint32_t label) const {
        return successorsOf(module.instructions[blocks.at(label).terminator]);
    }
    // The first place in a block after its phis (and the line instructions among them).
    std::size_t afterPhis(std::uint32_t label) const {
        std::size_t at = blocks.at(label).first + 1;
        std::size_t after = at;
        for (; at < module.instructions.size(); ++at) {
            const std::uint32_t opcode = module.instructions[at].opcode;
            if (opcode == op(Op::OpPhi)) {
                after = at + 1;
            } else if (opcode != op(Op::OpLine) && opcode != op(Op::OpNoLine)) {
                break;
            }
        }
        return after;
    }

    LoopFacts loop(std::size_t loopMerge, std::uint32_t header) const {
        LoopFacts loop;
        loop.header = header;
        loop.loopMerge = loopMerge;
        loop.merge = module.instructions[loopMerge].operands[0];
        loop.headerAfterPhis = afterPhis(header);
        // What the header reaches without leaving the loop: its back edges start there.
        std::set<std::uint32_t> inside;
        std::vector<std::uint32_t> todo = successors(header);
        while (!todo.empty()) {
            const std::uint32_t label = todo.back();
            todo.pop_back();
            if (label == loop.merge || !blocks.count(label) || !inside.insert(label).second) {
                continue;
            }
            if (label != header) {
                const std::vector<std::uint32_t> next = successors(label);
                todo.insert(todo.end(), next.begin(), next.end());
            }
        }
        const auto found = predecessors.find(header);
        if (found != predecessors.end()) {
            for (const std::uint32_t p : found->second) {
                (inside.count(p) ? loop.backs : loop.entries).push_back(p);
            }
        }
        return loop;
    }

    std::map<std::uint32_t, BlockFacts> blocks;

private:
    const SpirvModule& module;
    std::vector<std::uint32_t> order;
    std::map<std::uint32_t, std::vector<std::uint32_t>> predecessors;
};

// The one list of changes every stage adds to, applied in one walk over the module: code before
// an instruction (phis first, in the order the stages planned them) and instructions replaced.
struct Patches {
    std::map<std::size_t, Code> phis;
    std::map<std::size_t, Code> before;
    std::map<std::size_t, SpirvInstruction> replaced;
};

// Where a site's access lands, as its recording and its guard need it.
struct SitePlace {
    const SharedSite* site = nullptr;
    std::uint32_t offset = 0;
    // Whether every index lies inside the variable; 0 where the access needs no guard.
    std::uint32_t inside = 0;
};

// The module under rewrite and what every stage reads of it or adds to it.
class InstrumentContext {
public:
    InstrumentContext(SpirvModule& module, const InstrumentOptions& options,
                      InstrumentedModule& result);

    // The record buffer, the builtins and the per-lane variables the stages use; after the loops
    // are counted, since the header holds a word for each.
    void declare();
    // Adds the builtins the recording declared to the entry point's interface.
    void finish();

    std::uint32_t emitTo(Code& out, Op opcode, std::uint32_t type,
                         std::vector<std::uint32_t> operands) {
        const std::uint32_t id = module.newId();
        operands.insert(operands.begin(), {type, id});
        out.push_back(make(opcode, std::move(operands)));
        return id;
    }
    std::uint32_t constant(std::uint32_t value) { return d.uintConstant(value); }
    std::uint32_t nullOf(std::uint32_t type);
    // A word of the record buffer's header.
    std::uint32_t word(Code& out, std::uint32_t index) {
        return emitTo(out, Op::OpAccessChain, uintInBuffer, {recordVariable, constant(0), index});
    }
    void bump(Code& out, std::uint32_t variable) {
        const std::uint32_t before = emitTo(out, Op::OpLoad, uint, {variable});
        out.push_back(make(Op::OpStore, {variable, emitTo(out, Op::OpIAdd, uint, {before, one})}));
    }
    // The id as unsigned, bitcast where it is a signed integer.
    std::uint32_t asUint(Code& out, std::uint32_t id) {
        return signedInt[typeOf[id]] ? emitTo(out, Op::OpBitcast, uint, {id}) : id;
    }
    std::uint32_t device() { return constant(static_cast<std::uint32_t>(spv::Scope::Device)); }
    // The value of a builtin input, a component of it where it is a vector.
    std::uint32_t builtinValue(Code& out, const BuiltinInput& b, std::uint32_t component);

    SpirvModule& module;
    const InstrumentOptions& options;
    InstrumentedModule& result;
    Declarations d;
    ControlFlow flow;
    // The module's call paths, numbered once for the pass and the reader of its records.
    const CallPaths& paths;
    Patches patches;

    std::uint32_t uint = 0;
    std::uint32_t boolType = 0;
    std::uint32_t v3uint = 0;
    BuiltinInput groupId;
    BuiltinInput groups;
    BuiltinInput laneIndex;
    const std::uint32_t privateClass = static_cast<std::uint32_t>(spv::StorageClass::Private);
    std::uint32_t uintInBuffer = 0;
    std::uint32_t recordInBuffer = 0;
    std::uint32_t recordVector = 0;
    std::uint32_t recordVariable = 0;
    std::uint32_t elementPrivate = 0;
    // Each lane's place: its loops (the innermost's iteration, the others folded, the chain's
    // hash), its stamp of executions, its passes of loops, its call path, its records.
    std::uint32_t outer = 0;
    std::uint32_t iteration = 0;
    std::uint32_t chain = 0;
    std::uint32_t stamp = 0;
    std::uint32_t loopPasses = 0;
    std::uint32_t callPath = 0;
    std::uint32_t recordsMade = 0;
    // Each site's count of executions since the stamp it saw last.
    std::uint32_t counts = 0;
    std::uint32_t stamps = 0;
    std::uint32_t one = 0;
    std::uint32_t trueValue = 0;
    std::uint32_t falseValue = 0;

private:
    BuiltinInput builtinOf(spv::BuiltIn builtin, std::uint32_t type);
    std::uint32_t privateUint(std::uint32_t pointer);

    std::map<std::uint32_t, std::uint32_t> nulls;
    std::map<std::uint32_t, std::uint32_t> typeOf;
    std::map<std::uint32_t, bool> signedInt;
    std::vector<std::uint32_t> addedInputs;
};

// The first instruction of each function's body, after its variables: where its entry's code
// goes.
std::size_t bodyStart(const SpirvModule& module, std::size_t function);

} // namespace tessel::instrument
