#include "spirv/AccessInstrumentation.h"

#include "spirv/CallPaths.h"
#include "spirv/SpirvModule.h"
#include "spirv/SpirvTools.h"

#include <spirv/unified1/spirv.hpp11>

#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace tessel {
namespace {

using spv::Op;

constexpr std::uint32_t op(Op o) {
    return static_cast<std::uint32_t>(o);
}

bool isAnnotation(std::uint32_t opcode) {
    switch (static_cast<Op>(opcode)) {
    case Op::OpDecorate:
    case Op::OpMemberDecorate:
    case Op::OpDecorationGroup:
    case Op::OpGroupDecorate:
    case Op::OpGroupMemberDecorate:
    case Op::OpDecorateId:
    case Op::OpDecorateString:
    case Op::OpMemberDecorateString:
        return true;
    default:
        break;
    }
    return false;
}

SpirvInstruction make(Op opcode, std::vector<std::uint32_t> operands) {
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
    void commit() {
        std::size_t annotationsEnd = 0;
        for (std::size_t i = 0; i < globalsEnd; ++i) {
            const std::uint32_t opcode = module.instructions[i].opcode;
            if (isAnnotation(opcode) || opcode == op(Op::OpName) ||
                opcode == op(Op::OpMemberName) || opcode == op(Op::OpString) ||
                opcode == op(Op::OpSource) || opcode == op(Op::OpSourceExtension) ||
                opcode == op(Op::OpSourceContinued) || opcode == op(Op::OpModuleProcessed) ||
                opcode == op(Op::OpEntryPoint) || opcode == op(Op::OpExecutionMode) ||
                opcode == op(Op::OpExecutionModeId) || opcode == op(Op::OpMemoryModel) ||
                opcode == op(Op::OpCapability) || opcode == op(Op::OpExtension) ||
                opcode == op(Op::OpExtInstImport)) {
                annotationsEnd = i + 1;
            }
        }
        auto& all = module.instructions;
        all.insert(all.begin() + static_cast<long>(globalsEnd), globals.begin(), globals.end());
        all.insert(all.begin() + static_cast<long>(annotationsEnd), annotations.begin(),
                   annotations.end());
    }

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

std::optional<BuiltinInput> existingBuiltin(const SpirvModule& module, spv::BuiltIn builtin) {
    std::optional<std::uint32_t> variable;
    for (const SpirvInstruction& i : module.instructions) {
        if (i.opcode == op(Op::OpDecorate) && i.operands.size() >= 3 &&
            i.operands[1] == static_cast<std::uint32_t>(spv::Decoration::BuiltIn) &&
            i.operands[2] == static_cast<std::uint32_t>(builtin)) {
            variable = i.operands[0];
        }
    }
    if (!variable) {
        return std::nullopt;
    }
    std::map<std::uint32_t, std::uint32_t> pointee;
    for (const SpirvInstruction& i : module.instructions) {
        if (i.opcode == op(Op::OpTypePointer) && i.operands.size() >= 3) {
            pointee[i.operands[0]] = i.operands[2];
        }
        if (i.opcode == op(Op::OpVariable) && i.operands.size() >= 2 &&
            i.operands[1] == *variable) {
            return BuiltinInput{*variable, pointee[i.operands[0]]};
        }
    }
    return std::nullopt;
}

// The instructions of one site's recording, appended to a block under way.
class RecordWriter {
public:
    RecordWriter(SpirvModule& module, std::vector<SpirvInstruction>& out)
        : module(module), out(out) {}

    std::uint32_t emit(Op opcode, std::uint32_t type, std::vector<std::uint32_t> operands) {
        const std::uint32_t id = module.newId();
        operands.insert(operands.begin(), {type, id});
        out.push_back(make(opcode, std::move(operands)));
        return id;
    }
    void emitVoid(Op opcode, std::vector<std::uint32_t> operands) {
        out.push_back(make(opcode, std::move(operands)));
    }

private:
    SpirvModule& module;
    std::vector<SpirvInstruction>& out;
};

// A block of a function: its label, where its OpLabel and its terminator stand.
struct BlockFacts {
    std::uint32_t label = 0;
    std::size_t first = 0;
    std::size_t terminator = 0;
    std::size_t function = 0;
};

std::vector<std::uint32_t> successorsOf(const SpirvInstruction& terminator) {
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

// Two consecutive loop levels folded into one word: exact within the budget for loops nested two
// deep, a 32-bit fold beyond.
constexpr std::uint32_t foldFactor = 65537;

class Instrumenter {
public:
    Instrumenter(SpirvModule& module, const InstrumentOptions& options, InstrumentedModule& result)
        : module(module), options(options), result(result), d(module), flow(module), paths(module) {
    }

    void run() {
        findLoops();
        declare();
        planLoops();
        planFunctions();
        planCalls();
        emit();
        d.commit();
        for (SpirvInstruction& i : module.instructions) {
            if (i.opcode == op(Op::OpEntryPoint)) {
                i.operands.insert(i.operands.end(), addedInputs.begin(), addedInputs.end());
            }
        }
    }

private:
    using Code = std::vector<SpirvInstruction>;

    std::uint32_t emitTo(Code& out, Op opcode, std::uint32_t type,
                         std::vector<std::uint32_t> operands) {
        return RecordWriter(module, out).emit(opcode, type, std::move(operands));
    }
    std::uint32_t constant(std::uint32_t value) { return d.uintConstant(value); }
    std::uint32_t nullOf(std::uint32_t type) {
        const auto at = nulls.find(type);
        return at != nulls.end() ? at->second : nulls[type] = d.typed(Op::OpConstantNull, type, {});
    }
    std::uint32_t privateUint(std::uint32_t pointer) {
        return d.typed(Op::OpVariable, pointer, {privateClass, constant(0)});
    }
    // A word of the record buffer.
    std::uint32_t word(Code& out, std::uint32_t index) {
        return emitTo(out, Op::OpAccessChain, uintInBuffer, {recordVariable, constant(0), index});
    }
    void bump(Code& out, std::uint32_t variable) {
        const std::uint32_t before = emitTo(out, Op::OpLoad, uint, {variable});
        out.push_back(make(Op::OpStore, {variable, emitTo(out, Op::OpIAdd, uint, {before, one})}));
    }

    BuiltinInput builtinOf(spv::BuiltIn builtin, std::uint32_t type) {
        if (const auto existing = existingBuiltin(module, builtin)) {
            return *existing;
        }
        const auto input = static_cast<std::uint32_t>(spv::StorageClass::Input);
        const std::uint32_t pointer = d.type(Op::OpTypePointer, {input, type});
        const std::uint32_t variable = d.typed(Op::OpVariable, pointer, {input});
        d.decorate(Op::OpDecorate, {variable, static_cast<std::uint32_t>(spv::Decoration::BuiltIn),
                                    static_cast<std::uint32_t>(builtin)});
        addedInputs.push_back(variable);
        return BuiltinInput{variable, type};
    }

    void declare() {
        uint = d.uintType();
        boolType = d.type(Op::OpTypeBool, {});
        v3uint = d.type(Op::OpTypeVector, {uint, 3});
        groupId = builtinOf(spv::BuiltIn::WorkgroupId, v3uint);
        groups = builtinOf(spv::BuiltIn::NumWorkgroups, v3uint);
        laneIndex = builtinOf(spv::BuiltIn::LocalInvocationIndex, uint);
        const auto uniform = static_cast<std::uint32_t>(spv::StorageClass::Uniform);
        // The record buffer: its header's words, then the records, two uvec4 each.
        const AccessRecordLayout& layout = result.layout;
        const std::uint32_t v4uint = d.type(Op::OpTypeVector, {uint, 4});
        const std::uint32_t header =
            d.fresh(Op::OpTypeArray, {uint, constant(layout.recordsWord())});
        const std::uint32_t records = d.fresh(Op::OpTypeRuntimeArray, {v4uint});
        const std::uint32_t block = d.fresh(Op::OpTypeStruct, {header, records});
        uintInBuffer = d.type(Op::OpTypePointer, {uniform, uint});
        recordInBuffer = d.type(Op::OpTypePointer, {uniform, v4uint});
        recordVariable =
            d.typed(Op::OpVariable, d.type(Op::OpTypePointer, {uniform, block}), {uniform});
        using spv::Decoration;
        d.decorate(Op::OpDecorate,
                   {header, static_cast<std::uint32_t>(Decoration::ArrayStride), 4});
        d.decorate(Op::OpDecorate,
                   {records, static_cast<std::uint32_t>(Decoration::ArrayStride), 16});
        d.decorate(Op::OpDecorate, {block, static_cast<std::uint32_t>(Decoration::BufferBlock)});
        d.decorate(Op::OpMemberDecorate,
                   {block, 0, static_cast<std::uint32_t>(Decoration::Offset), 0});
        d.decorate(Op::OpMemberDecorate, {block, 1, static_cast<std::uint32_t>(Decoration::Offset),
                                          4 * layout.recordsWord()});
        d.decorate(Op::OpDecorate,
                   {recordVariable, static_cast<std::uint32_t>(Decoration::DescriptorSet), 0});
        d.decorate(Op::OpDecorate, {recordVariable, static_cast<std::uint32_t>(Decoration::Binding),
                                    result.recordBinding});
        recordVector = v4uint;
        // Each lane's place in its loops, and how often it made each site's access since.
        const std::uint32_t uintPrivate = d.type(Op::OpTypePointer, {privateClass, uint});
        outer = privateUint(uintPrivate);
        iteration = privateUint(uintPrivate);
        stamp = privateUint(uintPrivate);
        loopPasses = privateUint(uintPrivate);
        callPath = privateUint(uintPrivate);
        chain = privateUint(uintPrivate);
        recordsMade = privateUint(uintPrivate);
        const auto siteCount =
            static_cast<std::uint32_t>(std::max<std::size_t>(1, result.scan.sites.size()));
        const std::uint32_t array = d.fresh(Op::OpTypeArray, {uint, constant(siteCount)});
        const std::uint32_t arrayPointer = d.type(Op::OpTypePointer, {privateClass, array});
        counts = d.typed(Op::OpVariable, arrayPointer, {privateClass, nullOf(array)});
        stamps = d.typed(Op::OpVariable, arrayPointer, {privateClass, nullOf(array)});
        elementPrivate = uintPrivate;
        one = constant(1);
        trueValue = d.typed(Op::OpConstantTrue, boolType, {});
        falseValue = d.typed(Op::OpConstantFalse, boolType, {});
        signedness();
    }

    // Ids that are signed integers, to be taken as unsigned before the arithmetic.
    void signedness() {
        for (const SpirvInstruction& i : module.instructions) {
            if (i.opcode == op(Op::OpTypeInt) && i.operands.size() >= 3) {
                signedInt[i.operands[0]] = i.operands[2] == 1;
            }
            if (const std::uint32_t id = i.resultId(); id != 0 && i.resultType() != 0) {
                typeOf[id] = i.resultType();
            }
        }
    }
    std::uint32_t asUint(Code& out, std::uint32_t id) {
        return signedInt[typeOf[id]] ? emitTo(out, Op::OpBitcast, uint, {id}) : id;
    }

    void findLoops() {
        std::map<std::uint32_t, std::string> strings;
        std::string file;
        int line = 0;
        std::uint32_t label = 0;
        for (std::size_t at = 0; at < module.instructions.size(); ++at) {
            const SpirvInstruction& i = module.instructions[at];
            if (i.opcode == op(Op::OpString) && !i.operands.empty()) {
                strings[i.operands[0]] = i.literalString(1);
            } else if (i.opcode == op(Op::OpLine) && i.operands.size() >= 2) {
                file = strings[i.operands[0]];
                line = static_cast<int>(i.operands[1]);
            } else if (i.opcode == op(Op::OpLabel)) {
                label = i.operands[0];
            } else if (i.opcode == op(Op::OpLoopMerge)) {
                LoopFacts loop = flow.loop(at, label);
                loop.file = file;
                loop.line = line;
                if (!loop.entries.empty()) {
                    loops.push_back(std::move(loop));
                }
            }
        }
        result.layout.loops = static_cast<std::uint32_t>(loops.size());
        for (const LoopFacts& loop : loops) {
            result.loops.push_back({loop.file, loop.line});
        }
    }

    void planLoops() {
        // A block that is one loop's merge and another's header restores before it counts.
        for (std::uint32_t l = 0; l < loops.size(); ++l) {
            planMerge(l);
        }
        std::vector<std::uint32_t> nexts;
        for (std::uint32_t l = 0; l < loops.size(); ++l) {
            nexts.push_back(planHeader(l));
        }
        for (std::uint32_t l = 0; l < loops.size(); ++l) {
            for (const std::uint32_t back : loops[l].backs) {
                const BlockFacts& block = flow.blocks.at(back);
                std::size_t at = block.terminator;
                const std::uint32_t before = module.instructions[at - 1].opcode;
                if (before == op(Op::OpSelectionMerge) || before == op(Op::OpLoopMerge)) {
                    --at;
                }
                codeAt[at].push_back(make(Op::OpIAdd, {uint, nexts[l], loopValues[l].count, one}));
            }
        }
    }

    struct LoopValues {
        std::uint32_t count = 0;
        std::uint32_t savedOuter = 0;
        std::uint32_t savedIteration = 0;
        // Whether the header's last pass was over the budget.
        std::uint32_t over = 0;
        std::uint32_t savedChain = 0;
    };

    void planMerge(std::uint32_t l) {
        LoopValues values{module.newId(), module.newId(), module.newId(), module.newId(),
                          module.newId()};
        loopValues.push_back(values);
        const LoopFacts& loop = loops[l];
        const std::size_t at = flow.afterPhis(loop.merge);
        if (module.instructions[at].opcode == op(Op::OpUnreachable)) {
            return;
        }
        Code& out = codeAt[at];
        out.push_back(make(Op::OpStore, {outer, values.savedOuter}));
        out.push_back(make(Op::OpStore, {iteration, values.savedIteration}));
        out.push_back(make(Op::OpStore, {chain, values.savedChain}));
        bump(out, stamp);
        const std::uint32_t lanes =
            emitTo(out, Op::OpSelect, uint, {values.over, one, constant(0)});
        emitTo(out, Op::OpAtomicIAdd, uint,
               {word(out, constant(result.layout.loopWord(l))), device(), constant(0), lanes});
    }

    // A 32-bit mix of a chain's hash and one more iteration (MurmurHash3's finaliser).
    std::uint32_t mixed(Code& out, std::uint32_t chainSoFar, std::uint32_t iterationAt) {
        std::uint32_t h =
            emitTo(out, Op::OpIAdd, uint,
                   {emitTo(out, Op::OpIMul, uint, {chainSoFar, constant(0x9E3779B1u)}),
                    emitTo(out, Op::OpIAdd, uint, {iterationAt, constant(0x632BE5ABu)})});
        for (const auto& [shift, factor] :
             {std::pair<std::uint32_t, std::uint32_t>{16, 0x85EBCA6Bu}, {13, 0xC2B2AE35u}}) {
            h = emitTo(out, Op::OpBitwiseXor, uint,
                       {h, emitTo(out, Op::OpShiftRightLogical, uint, {h, constant(shift)})});
            h = emitTo(out, Op::OpIMul, uint, {h, constant(factor)});
        }
        return emitTo(out, Op::OpBitwiseXor, uint,
                      {h, emitTo(out, Op::OpShiftRightLogical, uint, {h, constant(16)})});
    }

    // The header counts the lane's passes, keeps the loops around it, and leaves the loop at the
    // budget. Returns the id the back edges give the next count in.
    std::uint32_t planHeader(std::uint32_t l) {
        const LoopFacts& loop = loops[l];
        const LoopValues& values = loopValues[l];
        const std::uint32_t next = module.newId();
        const std::uint32_t first = module.newId();
        const std::uint32_t lastOuter = module.newId();
        const std::uint32_t lastIteration = module.newId();
        const std::uint32_t lastChain = module.newId();
        const auto phi = [&](std::uint32_t type, std::uint32_t id, std::uint32_t entering,
                             std::uint32_t back) {
            std::vector<std::uint32_t> operands{type, id};
            for (const std::uint32_t p : loop.entries) {
                operands.insert(operands.end(), {entering, p});
            }
            for (const std::uint32_t p : loop.backs) {
                operands.insert(operands.end(), {back, p});
            }
            phisAt[loop.headerAfterPhis].push_back(make(Op::OpPhi, std::move(operands)));
        };
        phi(boolType, first, trueValue, falseValue);
        phi(uint, values.count, constant(0), next);
        phi(uint, lastOuter, constant(0), values.savedOuter);
        phi(uint, lastIteration, constant(0), values.savedIteration);
        phi(uint, lastChain, constant(0), values.savedChain);
        Code& out = codeAt[loop.headerAfterPhis];
        const std::uint32_t nowOuter = emitTo(out, Op::OpLoad, uint, {outer});
        const std::uint32_t nowIteration = emitTo(out, Op::OpLoad, uint, {iteration});
        const std::uint32_t nowChain = emitTo(out, Op::OpLoad, uint, {chain});
        out.push_back(make(Op::OpSelect, {uint, values.savedOuter, first, nowOuter, lastOuter}));
        out.push_back(
            make(Op::OpSelect, {uint, values.savedIteration, first, nowIteration, lastIteration}));
        out.push_back(make(Op::OpSelect, {uint, values.savedChain, first, nowChain, lastChain}));
        // The fold is exact for two loop levels only; three or more (a helper's loops in a
        // caller's) can fold two places into one word. A hash of the whole chain of iterations
        // beside it keeps them apart: both would have to collide.
        out.push_back(
            make(Op::OpStore, {chain, mixed(out, values.savedChain, values.savedIteration)}));
        const std::uint32_t scaled =
            emitTo(out, Op::OpIMul, uint, {values.savedOuter, constant(foldFactor)});
        const std::uint32_t folded =
            emitTo(out, Op::OpIAdd, uint,
                   {emitTo(out, Op::OpIAdd, uint, {scaled, values.savedIteration}), one});
        out.push_back(make(Op::OpStore, {outer, folded}));
        out.push_back(make(Op::OpStore, {iteration, values.count}));
        bump(out, stamp);
        // The budget counts the lane's passes of every loop's header over the run, as llvmpipe's
        // own limit does, so that every loop is left before that limit cuts it unseen.
        const std::uint32_t passes = emitTo(out, Op::OpLoad, uint, {loopPasses});
        out.push_back(
            make(Op::OpStore, {loopPasses, emitTo(out, Op::OpIAdd, uint, {passes, one})}));
        const std::uint32_t over = values.over;
        out.push_back(
            make(Op::OpUGreaterThanEqual, {boolType, over, passes, constant(options.loopBudget)}));
        budget(loop, over);
        return next;
    }

    // The header's branch, made to leave the loop once the lane is over its budget.
    void budget(const LoopFacts& loop, std::uint32_t over) {
        const std::size_t at = loop.loopMerge + 1;
        const SpirvInstruction& branch = module.instructions[at];
        if (branch.opcode == op(Op::OpBranch) && branch.operands[0] != loop.merge) {
            replaced[at] = make(Op::OpBranchConditional, {over, loop.merge, branch.operands[0]});
            return;
        }
        if (branch.opcode == op(Op::OpBranchConditional)) {
            const bool leavesOnFalse = branch.operands[2] == loop.merge;
            const bool leavesOnTrue = branch.operands[1] == loop.merge;
            if (leavesOnFalse || leavesOnTrue) {
                Code& out = codeAt[loop.loopMerge];
                const std::uint32_t condition =
                    leavesOnTrue
                        ? emitTo(out, Op::OpLogicalOr, boolType, {branch.operands[0], over})
                        : emitTo(out, Op::OpLogicalAnd, boolType,
                                 {branch.operands[0],
                                  emitTo(out, Op::OpLogicalNot, boolType, {over})});
                SpirvInstruction changed = branch;
                changed.operands[0] = condition;
                replaced[at] = std::move(changed);
                return;
            }
        }
        result.scan.notes.push_back("the loop at " + where(loop.file, loop.line) +
                                    " has no budget: its header branches to more than its body "
                                    "and its merge");
    }

    static std::string where(const std::string& file, int line) {
        return (file.empty() ? std::string("line ") : file + ":") + std::to_string(line);
    }

    // Each function keeps the place in the loops it was called at, and gives it back on return;
    // its entry works out once what every site's recording needs.
    void planFunctions() {
        std::uint32_t function = 0;
        for (std::size_t at = 0; at < module.instructions.size(); ++at) {
            const SpirvInstruction& i = module.instructions[at];
            if (i.opcode == op(Op::OpFunction)) {
                function = i.operands[1];
                std::size_t entry = at + 1;
                while (module.instructions[entry].opcode != op(Op::OpLabel)) {
                    ++entry;
                }
                std::size_t body = entry + 1;
                while (module.instructions[body].opcode == op(Op::OpVariable) ||
                       module.instructions[body].opcode == op(Op::OpLine) ||
                       module.instructions[body].opcode == op(Op::OpNoLine)) {
                    ++body;
                }
                // Each entry counts its executions afresh.
                bump(codeAt[body], stamp);
                entryOf[function] = entryValues(codeAt[body]);
            } else if (i.opcode == op(Op::OpReturn) || i.opcode == op(Op::OpReturnValue)) {
                const FunctionValues& values = entryOf[function];
                Code& out = codeAt[at];
                out.push_back(make(Op::OpStore, {outer, values.outer}));
                out.push_back(make(Op::OpStore, {iteration, values.iteration}));
                out.push_back(make(Op::OpStore, {chain, values.chain}));
                if (function == paths.entry()) {
                    laneCount(out, values);
                }
            }
            functionAt.push_back(function);
        }
    }

    struct FunctionValues {
        std::uint32_t outer = 0;
        std::uint32_t iteration = 0;
        std::uint32_t group = 0;
        std::uint32_t recording = 0;
        std::uint32_t lane = 0;
        std::uint32_t capacity = 0;
        std::uint32_t chain = 0;
    };

    // A recording lane leaves the count of the records it tried to write, so that the host can
    // tell the waves whose records all fit from those cut short; the other lanes write theirs
    // to the spare word.
    void laneCount(Code& out, const FunctionValues& values) {
        const std::uint32_t threads = constant(options.threads);
        const std::uint32_t index =
            emitTo(out, Op::OpIAdd, uint,
                   {emitTo(out, Op::OpIMul, uint, {values.group, threads}), values.lane});
        const std::uint32_t mine =
            emitTo(out, Op::OpIAdd, uint, {index, constant(result.layout.laneCountWord(0))});
        const std::uint32_t at =
            emitTo(out, Op::OpSelect, uint,
                   {values.recording, mine, constant(result.layout.headerWords() - 1)});
        out.push_back(
            make(Op::OpStore, {word(out, at), emitTo(out, Op::OpLoad, uint, {recordsMade})}));
    }

    // A call adds its step to the lane's call path, and the return takes it back.
    void planCalls() {
        for (const CallSite& call : paths.calls()) {
            if (call.step == 0) {
                continue;
            }
            Code& before = codeAt[call.instruction];
            const std::uint32_t saved = emitTo(before, Op::OpLoad, uint, {callPath});
            before.push_back(
                make(Op::OpStore,
                     {callPath, emitTo(before, Op::OpIAdd, uint,
                                       {saved, constant(static_cast<std::uint32_t>(call.step))})}));
            codeAt[call.instruction + 1].push_back(make(Op::OpStore, {callPath, saved}));
        }
    }

    FunctionValues entryValues(Code& out) {
        const auto scalarOf = [&](const BuiltinInput& b, std::uint32_t component) {
            const std::uint32_t loaded = emitTo(out, Op::OpLoad, b.type, {b.variable});
            return b.type == v3uint ? emitTo(out, Op::OpCompositeExtract, uint, {loaded, component})
                                    : loaded;
        };
        FunctionValues values;
        values.outer = emitTo(out, Op::OpLoad, uint, {outer});
        values.iteration = emitTo(out, Op::OpLoad, uint, {iteration});
        values.chain = emitTo(out, Op::OpLoad, uint, {chain});
        const std::uint32_t gx = scalarOf(groupId, 0);
        const std::uint32_t gy = scalarOf(groupId, 1);
        const std::uint32_t gz = scalarOf(groupId, 2);
        const std::uint32_t nx = scalarOf(groups, 0);
        const std::uint32_t ny = scalarOf(groups, 1);
        const std::uint32_t row =
            emitTo(out, Op::OpIAdd, uint, {gy, emitTo(out, Op::OpIMul, uint, {ny, gz})});
        values.group =
            emitTo(out, Op::OpIAdd, uint, {gx, emitTo(out, Op::OpIMul, uint, {nx, row})});
        const auto headerWord = [&](std::uint32_t w) {
            return emitTo(out, Op::OpLoad, uint, {word(out, constant(w))});
        };
        values.recording = emitTo(out, Op::OpULessThan, boolType,
                                  {values.group, headerWord(AccessRecordLayout::recordGroupsWord)});
        values.capacity = headerWord(AccessRecordLayout::capacityWord);
        values.lane = scalarOf(laneIndex, 0);
        return values;
    }

    struct SiteValues {
        const SharedSite* site = nullptr;
        std::uint32_t offset = 0;
        // 0 where the access needs no guard.
        std::uint32_t inside = 0;
    };

    SiteValues placeOf(Code& out, const SharedSite& site) {
        SiteValues values{&site, constant(site.offset.constant), 0};
        for (const OffsetTerm& term : site.offset.terms) {
            const std::uint32_t scaled =
                emitTo(out, Op::OpIMul, uint, {asUint(out, term.index), constant(term.stride)});
            values.offset = emitTo(out, Op::OpIAdd, uint, {values.offset, scaled});
        }
        const std::uint32_t words = variableWords[site.variable];
        if (words == 0 ||
            (site.offset.terms.empty() && site.offset.constant + site.words <= words)) {
            return values;
        }
        // Term by term, so that no product can wrap round into the variable.
        values.inside = words >= site.words ? emitTo(out, Op::OpULessThanEqual, boolType,
                                                     {values.offset, constant(words - site.words)})
                                            : falseValue;
        for (const OffsetTerm& term : site.offset.terms) {
            if (term.stride == 0) {
                continue;
            }
            const std::uint32_t fits =
                emitTo(out, Op::OpULessThanEqual, boolType,
                       {asUint(out, term.index), constant((words - 1) / term.stride)});
            values.inside = emitTo(out, Op::OpLogicalAnd, boolType, {values.inside, fits});
        }
        return values;
    }

    void record(Code& out, const FunctionValues& f, const SiteValues& s) {
        const std::uint32_t siteId = constant(static_cast<std::uint32_t>(s.site->id));
        const std::uint32_t count =
            emitTo(out, Op::OpAccessChain, elementPrivate, {counts, siteId});
        const std::uint32_t seen = emitTo(out, Op::OpAccessChain, elementPrivate, {stamps, siteId});
        const std::uint32_t now = emitTo(out, Op::OpLoad, uint, {stamp});
        const std::uint32_t same =
            emitTo(out, Op::OpIEqual, boolType, {emitTo(out, Op::OpLoad, uint, {seen}), now});
        const std::uint32_t before = emitTo(
            out, Op::OpSelect, uint, {same, emitTo(out, Op::OpLoad, uint, {count}), constant(0)});
        out.push_back(make(Op::OpStore, {count, emitTo(out, Op::OpIAdd, uint, {before, one})}));
        out.push_back(make(Op::OpStore, {seen, now}));
        bump(out, recordsMade);
        const std::uint32_t slot =
            emitTo(out, Op::OpAtomicIAdd, uint,
                   {word(out, constant(AccessRecordLayout::attemptedLowWord)), device(),
                    constant(0), one});
        // The counter's high word takes the carry, so that no count of attempts wraps to few.
        const std::uint32_t wraps =
            emitTo(out, Op::OpIEqual, boolType, {slot, constant(0xFFFFFFFFu)});
        const std::uint32_t carry = module.newId();
        const std::uint32_t carried = module.newId();
        out.push_back(make(Op::OpSelectionMerge, {carried, 0}));
        out.push_back(make(Op::OpBranchConditional, {wraps, carry, carried}));
        out.push_back(make(Op::OpLabel, {carry}));
        emitTo(out, Op::OpAtomicIAdd, uint,
               {word(out, constant(AccessRecordLayout::attemptedHighWord)), device(), constant(0),
                one});
        out.push_back(make(Op::OpBranch, {carried}));
        out.push_back(make(Op::OpLabel, {carried}));
        const std::uint32_t capacity = f.capacity;
        const std::uint32_t fits = emitTo(out, Op::OpULessThan, boolType, {slot, capacity});
        // Past the capacity, into the spare record at its end, never read.
        const std::uint32_t kept = emitTo(out, Op::OpSelect, uint, {fits, slot, capacity});
        const std::uint32_t first = emitTo(out, Op::OpIMul, uint, {kept, constant(2)});
        const std::uint32_t offset =
            s.inside == 0 ? s.offset
                          : emitTo(out, Op::OpSelect, uint,
                                   {s.inside, s.offset, constant(AccessRecordLayout::outside)});
        using L = AccessRecordLayout;
        std::uint32_t fields[L::recordWords] = {};
        fields[L::siteWord] = siteId;
        fields[L::groupLaneWord] = emitTo(
            out, Op::OpBitwiseOr, uint,
            {emitTo(out, Op::OpShiftLeftLogical, uint, {f.group, constant(L::laneBits)}), f.lane});
        fields[L::offsetWord] = offset;
        fields[L::iterationWord] = emitTo(out, Op::OpLoad, uint, {iteration});
        fields[L::contextWord] = emitTo(out, Op::OpLoad, uint, {outer});
        fields[L::chainWord] = emitTo(out, Op::OpLoad, uint, {chain});
        fields[L::executionWord] = before;
        fields[L::pathWord] = emitTo(out, Op::OpLoad, uint, {callPath});
        const std::uint32_t low = emitTo(out, Op::OpCompositeConstruct, recordVector,
                                         {fields[0], fields[1], fields[2], fields[3]});
        const std::uint32_t high = emitTo(out, Op::OpCompositeConstruct, recordVector,
                                          {fields[4], fields[5], fields[6], fields[7]});
        const std::uint32_t second = emitTo(out, Op::OpIAdd, uint, {first, one});
        for (const auto& [half, index] : {std::pair{low, first}, std::pair{high, second}}) {
            const std::uint32_t pointer =
                emitTo(out, Op::OpAccessChain, recordInBuffer, {recordVariable, one, index});
            out.push_back(make(Op::OpStore, {pointer, half}));
        }
    }

    // The sites of one instruction: where they land, their records in the recording groups, and
    // the access itself only where every index lies inside its variable.
    void instrument(Code& out, std::size_t at, const std::vector<const SharedSite*>& sites) {
        const FunctionValues& f = entryOf[functionAt[at]];
        std::vector<SiteValues> places;
        for (const SharedSite* site : sites) {
            places.push_back(placeOf(out, *site));
        }
        const std::uint32_t recordLabel = module.newId();
        const std::uint32_t recorded = module.newId();
        out.push_back(make(Op::OpSelectionMerge, {recorded, 0}));
        out.push_back(make(Op::OpBranchConditional, {f.recording, recordLabel, recorded}));
        out.push_back(make(Op::OpLabel, {recordLabel}));
        for (const SiteValues& s : places) {
            record(out, f, s);
        }
        out.push_back(make(Op::OpBranch, {recorded}));
        out.push_back(make(Op::OpLabel, {recorded}));
        lastLabel = recorded;
        std::uint32_t inside = 0;
        for (const SiteValues& s : places) {
            if (s.inside != 0) {
                inside = inside == 0 ? s.inside
                                     : emitTo(out, Op::OpLogicalAnd, boolType, {inside, s.inside});
            }
        }
        SpirvInstruction access = module.instructions[at];
        if (inside == 0) {
            out.push_back(std::move(access));
            return;
        }
        const std::uint32_t perform = module.newId();
        const std::uint32_t skip = module.newId();
        const std::uint32_t done = module.newId();
        out.push_back(make(Op::OpSelectionMerge, {done, 0}));
        out.push_back(make(Op::OpBranchConditional, {inside, perform, skip}));
        out.push_back(make(Op::OpLabel, {perform}));
        const std::uint32_t resultId = access.resultId();
        const std::uint32_t resultType = access.resultType();
        const std::uint32_t performed = resultId != 0 ? module.newId() : 0;
        if (resultId != 0) {
            access.operands[1] = performed;
        }
        out.push_back(std::move(access));
        out.push_back(make(Op::OpBranch, {done}));
        out.push_back(make(Op::OpLabel, {skip}));
        for (const SiteValues& s : places) {
            if (s.inside != 0) {
                const std::uint32_t skipped =
                    emitTo(out, Op::OpSelect, uint, {s.inside, constant(0), one});
                const auto site = static_cast<std::uint32_t>(s.site->id);
                emitTo(out, Op::OpAtomicIAdd, uint,
                       {word(out, constant(result.layout.skippedWord(site))), device(), constant(0),
                        skipped});
            }
        }
        out.push_back(make(Op::OpBranch, {done}));
        out.push_back(make(Op::OpLabel, {done}));
        if (resultId != 0) {
            out.push_back(make(
                Op::OpPhi, {resultType, resultId, performed, perform, nullOf(resultType), skip}));
        }
        lastLabel = done;
    }

    std::uint32_t device() { return constant(static_cast<std::uint32_t>(spv::Scope::Device)); }

    void emit() {
        for (const SharedVariable& v : result.scan.variables) {
            variableWords[v.id] = v.words;
        }
        std::map<std::size_t, std::vector<const SharedSite*>> sitesAt;
        for (const SharedSite& site : result.scan.sites) {
            sitesAt[site.instruction].push_back(&site);
        }
        // A header block with sites in it is split after its counting: the sites' branches
        // cannot stand between the loop's merge instruction and the header's start.
        std::map<std::size_t, const LoopFacts*> splitAt;
        std::set<std::size_t> moved;
        for (const LoopFacts& loop : loops) {
            const auto first = sitesAt.lower_bound(loop.headerAfterPhis);
            if (first != sitesAt.end() && first->first < loop.loopMerge) {
                splitAt[loop.headerAfterPhis] = &loop;
                moved.insert(loop.loopMerge);
            }
        }
        Code out;
        out.reserve(module.instructions.size() * 3);
        // Each split block's first label and the label that now ends it, for the phis after it.
        std::map<std::uint32_t, std::uint32_t> endsIn;
        std::uint32_t originalLabel = 0;
        for (std::size_t at = 0; at < module.instructions.size(); ++at) {
            for (auto* planned : {&phisAt, &codeAt}) {
                if (const auto found = planned->find(at); found != planned->end()) {
                    out.insert(out.end(), found->second.begin(), found->second.end());
                }
            }
            const SpirvInstruction& instruction = module.instructions[at];
            if (instruction.opcode == op(Op::OpLabel)) {
                originalLabel = instruction.operands[0];
            }
            if (const auto split = splitAt.find(at); split != splitAt.end()) {
                // A loop that was its own continue target goes on from the header's second part.
                const std::uint32_t rest = module.newId();
                SpirvInstruction merge = module.instructions[split->second->loopMerge];
                if (merge.operands[1] == split->second->header) {
                    merge.operands[1] = rest;
                }
                out.push_back(std::move(merge));
                out.push_back(make(Op::OpBranch, {rest}));
                out.push_back(make(Op::OpLabel, {rest}));
                endsIn[originalLabel] = rest;
            }
            if (moved.count(at)) {
                continue;
            }
            if (const auto here = sitesAt.find(at); here != sitesAt.end()) {
                instrument(out, at, here->second);
                endsIn[originalLabel] = lastLabel;
                continue;
            }
            const auto changed = replaced.find(at);
            out.push_back(changed != replaced.end() ? changed->second : instruction);
        }
        // A block split in two now reaches its successors from its last part.
        for (SpirvInstruction& instruction : out) {
            if (instruction.opcode != op(Op::OpPhi)) {
                continue;
            }
            for (std::size_t parent = 3; parent < instruction.operands.size(); parent += 2) {
                if (const auto moved = endsIn.find(instruction.operands[parent]);
                    moved != endsIn.end()) {
                    instruction.operands[parent] = moved->second;
                }
            }
        }
        module.instructions = std::move(out);
    }

    SpirvModule& module;
    const InstrumentOptions& options;
    InstrumentedModule& result;
    Declarations d;
    ControlFlow flow;
    CallPaths paths;
    std::vector<LoopFacts> loops;
    std::vector<LoopValues> loopValues;
    std::map<std::size_t, Code> phisAt;
    std::map<std::size_t, Code> codeAt;
    std::map<std::size_t, SpirvInstruction> replaced;
    std::map<std::uint32_t, FunctionValues> entryOf;
    std::vector<std::uint32_t> functionAt;
    std::map<std::uint32_t, std::uint32_t> variableWords;
    std::map<std::uint32_t, std::uint32_t> nulls;
    std::map<std::uint32_t, std::uint32_t> typeOf;
    std::map<std::uint32_t, bool> signedInt;
    std::vector<std::uint32_t> addedInputs;
    std::uint32_t lastLabel = 0;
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
    std::uint32_t outer = 0;
    std::uint32_t iteration = 0;
    std::uint32_t stamp = 0;
    std::uint32_t loopPasses = 0;
    std::uint32_t callPath = 0;
    std::uint32_t chain = 0;
    std::uint32_t recordsMade = 0;
    std::uint32_t counts = 0;
    std::uint32_t stamps = 0;
    std::uint32_t one = 0;
    std::uint32_t trueValue = 0;
    std::uint32_t falseValue = 0;
};

} // namespace

InstrumentedModule instrumentSharedAccesses(const std::vector<std::uint32_t>& words,
                                            const InstrumentOptions& options) {
    InstrumentedModule result;
    if (const std::string invalid = validateSpirv(words); !invalid.empty()) {
        result.error = "the module is not valid SPIR-V: " + invalid;
        return result;
    }
    SpirvModule module = SpirvModule::parse(words);
    result.scan = findSharedAccesses(module);
    const bool compute = std::any_of(
        module.instructions.begin(), module.instructions.end(), [](const SpirvInstruction& i) {
            return i.opcode == op(Op::OpEntryPoint) && !i.operands.empty() &&
                   i.operands[0] == static_cast<std::uint32_t>(spv::ExecutionModel::GLCompute);
        });
    if (!compute) {
        result.error = "the module has no compute shader entry point";
        return result;
    }
    for (const SpirvInstruction& i : module.instructions) {
        if (i.opcode == op(Op::OpDecorate) && i.operands.size() >= 3 &&
            i.operands[1] == static_cast<std::uint32_t>(spv::Decoration::Binding)) {
            result.recordBinding = std::max(result.recordBinding, i.operands[2] + 1);
        }
    }
    result.paths.emplace(module);
    if (result.paths->mostPaths() > 0xFFFFFFFFu) {
        result.error = "the shader has more than 2^32 call paths into one function, more than a "
                       "record can name";
        return result;
    }
    result.layout = options.layout;
    result.layout.sites = static_cast<std::uint32_t>(result.scan.sites.size());
    result.layout.lanes = options.recordGroups * options.threads;
    Instrumenter(module, options, result).run();
    result.words = module.words();
    if (const std::string invalid = validateSpirv(result.words); !invalid.empty()) {
        result.error =
            "the instrumented module does not validate (a fault of this tool's): " + invalid;
        result.words.clear();
    }
    return result;
}

} // namespace tessel
