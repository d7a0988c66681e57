#include "spirv/AccessInstrumentation.h"

#include "spirv/SpirvModule.h"
#include "spirv/SpirvTools.h"

#include <spirv/unified1/spirv.hpp11>

#include <algorithm>
#include <map>
#include <optional>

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

// The blocks of a function that hold an OpLoopMerge: their first instruction's index.
std::vector<bool> loopHeaderFlags(const SpirvModule& module) {
    std::vector<bool> inLoopHeader(module.instructions.size(), false);
    std::size_t blockStart = 0;
    for (std::size_t i = 0; i < module.instructions.size(); ++i) {
        const std::uint32_t opcode = module.instructions[i].opcode;
        if (opcode == op(Op::OpLabel)) {
            blockStart = i;
        } else if (opcode == op(Op::OpLoopMerge)) {
            std::fill(inLoopHeader.begin() + static_cast<long>(blockStart),
                      inLoopHeader.begin() + static_cast<long>(i) + 1, true);
        }
    }
    return inLoopHeader;
}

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
    std::uint32_t binding = 0;
    for (const SpirvInstruction& i : module.instructions) {
        if (i.opcode == op(Op::OpDecorate) && i.operands.size() >= 3 &&
            i.operands[1] == static_cast<std::uint32_t>(spv::Decoration::Binding)) {
            binding = std::max(binding, i.operands[2] + 1);
        }
    }
    result.recordBinding = binding;

    Declarations d(module);
    const std::uint32_t uint = d.uintType();
    const std::uint32_t boolType = d.type(Op::OpTypeBool, {});
    const std::uint32_t v3uint = d.type(Op::OpTypeVector, {uint, 3});
    const auto input = static_cast<std::uint32_t>(spv::StorageClass::Input);
    const auto privateClass = static_cast<std::uint32_t>(spv::StorageClass::Private);
    const auto uniform = static_cast<std::uint32_t>(spv::StorageClass::Uniform);
    std::vector<std::uint32_t> addedInputs;
    const auto builtinOf = [&](spv::BuiltIn builtin, std::uint32_t type) {
        if (const auto existing = existingBuiltin(module, builtin)) {
            return *existing;
        }
        const std::uint32_t pointer = d.type(Op::OpTypePointer, {input, type});
        const std::uint32_t variable = d.typed(Op::OpVariable, pointer, {input});
        d.decorate(Op::OpDecorate, {variable, static_cast<std::uint32_t>(spv::Decoration::BuiltIn),
                                    static_cast<std::uint32_t>(builtin)});
        addedInputs.push_back(variable);
        return BuiltinInput{variable, type};
    };
    const BuiltinInput groupId = builtinOf(spv::BuiltIn::WorkgroupId, v3uint);
    const BuiltinInput groups = builtinOf(spv::BuiltIn::NumWorkgroups, v3uint);
    const BuiltinInput laneIndex = builtinOf(spv::BuiltIn::LocalInvocationIndex, uint);

    // The record buffer: a counter, then the records.
    const std::uint32_t records = d.fresh(Op::OpTypeRuntimeArray, {uint});
    const std::uint32_t block = d.fresh(Op::OpTypeStruct, {uint, records});
    const std::uint32_t blockPointer = d.type(Op::OpTypePointer, {uniform, block});
    const std::uint32_t uintInBuffer = d.type(Op::OpTypePointer, {uniform, uint});
    const std::uint32_t recordVariable = d.typed(Op::OpVariable, blockPointer, {uniform});
    d.decorate(Op::OpDecorate,
               {records, static_cast<std::uint32_t>(spv::Decoration::ArrayStride), 4});
    d.decorate(Op::OpDecorate, {block, static_cast<std::uint32_t>(spv::Decoration::BufferBlock)});
    d.decorate(Op::OpMemberDecorate,
               {block, 0, static_cast<std::uint32_t>(spv::Decoration::Offset), 0});
    d.decorate(Op::OpMemberDecorate, {block, 1, static_cast<std::uint32_t>(spv::Decoration::Offset),
                                      4 * AccessRecordLayout::headerWords});
    d.decorate(Op::OpDecorate,
               {recordVariable, static_cast<std::uint32_t>(spv::Decoration::DescriptorSet), 0});
    d.decorate(Op::OpDecorate,
               {recordVariable, static_cast<std::uint32_t>(spv::Decoration::Binding), binding});
    // Each lane's count of each site's accesses so far.
    const auto siteCount =
        static_cast<std::uint32_t>(std::max<std::size_t>(1, result.scan.sites.size()));
    const std::uint32_t counterArray = d.fresh(Op::OpTypeArray, {uint, d.uintConstant(siteCount)});
    const std::uint32_t counterPointer = d.type(Op::OpTypePointer, {privateClass, counterArray});
    const std::uint32_t uintPrivate = d.type(Op::OpTypePointer, {privateClass, uint});
    const std::uint32_t zeros = d.typed(Op::OpConstantNull, counterArray, {});
    const std::uint32_t counters = d.typed(Op::OpVariable, counterPointer, {privateClass, zeros});
    const std::uint32_t zero = d.uintConstant(0);
    const std::uint32_t one = d.uintConstant(1);
    const std::uint32_t recordGroups = d.uintConstant(options.recordGroups);
    const std::uint32_t capacity = d.uintConstant(options.layout.capacity);
    const std::uint32_t recordWords = d.uintConstant(AccessRecordLayout::recordWords);
    const std::uint32_t device = d.uintConstant(static_cast<std::uint32_t>(spv::Scope::Device));
    std::map<std::uint32_t, std::uint32_t> strideConstants;
    for (const SharedSite& site : result.scan.sites) {
        d.uintConstant(static_cast<std::uint32_t>(site.id));
        d.uintConstant(site.offset.constant);
        for (const OffsetTerm& term : site.offset.terms) {
            d.uintConstant(term.stride);
        }
    }
    for (std::uint32_t w = 0; w < AccessRecordLayout::recordWords; ++w) {
        d.uintConstant(w);
    }

    // Ids that are signed integers, to be taken as unsigned before the arithmetic.
    std::map<std::uint32_t, std::uint32_t> typeOf;
    std::map<std::uint32_t, bool> signedInt;
    for (const SpirvInstruction& i : module.instructions) {
        if (i.opcode == op(Op::OpTypeInt) && i.operands.size() >= 3) {
            signedInt[i.operands[0]] = i.operands[2] == 1;
        }
        if (const std::uint32_t id = i.resultId(); id != 0 && i.resultType() != 0) {
            typeOf[id] = i.resultType();
        }
    }
    const auto asUint = [&](RecordWriter& w, std::uint32_t id) {
        return signedInt[typeOf[id]] ? w.emit(Op::OpBitcast, uint, {id}) : id;
    };
    const auto scalarOf = [&](RecordWriter& w, const BuiltinInput& b, std::uint32_t component) {
        const std::uint32_t loaded = w.emit(Op::OpLoad, b.type, {b.variable});
        return b.type == v3uint ? w.emit(Op::OpCompositeExtract, uint, {loaded, component})
                                : loaded;
    };

    const std::vector<bool> inLoopHeader = loopHeaderFlags(module);
    std::map<std::size_t, std::vector<const SharedSite*>> sitesAt;
    for (const SharedSite& site : result.scan.sites) {
        if (inLoopHeader[site.instruction]) {
            result.scan.notes.push_back("the " + std::string(sharedAccessKindName(site.kind)) +
                                        " of '" + site.variableName + "' at line " +
                                        std::to_string(site.line) +
                                        " stands in a loop's header block: not recorded");
            continue;
        }
        sitesAt[site.instruction].push_back(&site);
    }

    std::vector<SpirvInstruction> out;
    out.reserve(module.instructions.size() * 2);
    // Each split block's first label and the label that now ends it, for the phis after it.
    std::map<std::uint32_t, std::uint32_t> endsIn;
    std::uint32_t originalLabel = 0;
    for (std::size_t at = 0; at < module.instructions.size(); ++at) {
        const SpirvInstruction& instruction = module.instructions[at];
        if (instruction.opcode == op(Op::OpLabel)) {
            originalLabel = instruction.operands[0];
        }
        const auto here = sitesAt.find(at);
        if (here != sitesAt.end()) {
            RecordWriter w(module, out);
            const std::uint32_t gx = scalarOf(w, groupId, 0);
            const std::uint32_t gy = scalarOf(w, groupId, 1);
            const std::uint32_t gz = scalarOf(w, groupId, 2);
            const std::uint32_t nx = scalarOf(w, groups, 0);
            const std::uint32_t ny = scalarOf(w, groups, 1);
            const std::uint32_t zy = w.emit(Op::OpIMul, uint, {ny, gz});
            const std::uint32_t row = w.emit(Op::OpIAdd, uint, {gy, zy});
            const std::uint32_t across = w.emit(Op::OpIMul, uint, {nx, row});
            const std::uint32_t group = w.emit(Op::OpIAdd, uint, {gx, across});
            const std::uint32_t recording =
                w.emit(Op::OpULessThan, boolType, {group, recordGroups});
            const std::uint32_t record = module.newId();
            const std::uint32_t merge = module.newId();
            w.emitVoid(Op::OpSelectionMerge, {merge, 0});
            w.emitVoid(Op::OpBranchConditional, {recording, record, merge});
            w.emitVoid(Op::OpLabel, {record});
            const std::uint32_t lane = scalarOf(w, laneIndex, 0);
            for (const SharedSite* site : here->second) {
                const std::uint32_t siteId = d.uintConstant(static_cast<std::uint32_t>(site->id));
                const std::uint32_t counter =
                    w.emit(Op::OpAccessChain, uintPrivate, {counters, siteId});
                const std::uint32_t before = w.emit(Op::OpLoad, uint, {counter});
                const std::uint32_t after = w.emit(Op::OpIAdd, uint, {before, one});
                w.emitVoid(Op::OpStore, {counter, after});
                std::uint32_t offset = d.uintConstant(site->offset.constant);
                for (const OffsetTerm& term : site->offset.terms) {
                    const std::uint32_t scaled = w.emit(
                        Op::OpIMul, uint, {asUint(w, term.index), d.uintConstant(term.stride)});
                    offset = w.emit(Op::OpIAdd, uint, {offset, scaled});
                }
                const std::uint32_t countPointer =
                    w.emit(Op::OpAccessChain, uintInBuffer, {recordVariable, zero});
                const std::uint32_t slot =
                    w.emit(Op::OpAtomicIAdd, uint, {countPointer, device, zero, one});
                const std::uint32_t fits = w.emit(Op::OpULessThan, boolType, {slot, capacity});
                // Past the capacity, into the spare record at its end, never read.
                const std::uint32_t kept = w.emit(Op::OpSelect, uint, {fits, slot, capacity});
                const std::uint32_t first = w.emit(Op::OpIMul, uint, {kept, recordWords});
                const std::uint32_t values[AccessRecordLayout::recordWords] = {siteId, group, lane,
                                                                               offset, before};
                for (std::uint32_t word = 0; word < AccessRecordLayout::recordWords; ++word) {
                    const std::uint32_t index =
                        w.emit(Op::OpIAdd, uint, {first, d.uintConstant(word)});
                    const std::uint32_t pointer =
                        w.emit(Op::OpAccessChain, uintInBuffer, {recordVariable, one, index});
                    w.emitVoid(Op::OpStore, {pointer, values[word]});
                }
            }
            w.emitVoid(Op::OpBranch, {merge});
            w.emitVoid(Op::OpLabel, {merge});
            endsIn[originalLabel] = merge;
        }
        out.push_back(instruction);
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
    d.commit();
    if (!addedInputs.empty()) {
        for (SpirvInstruction& i : module.instructions) {
            if (i.opcode == op(Op::OpEntryPoint)) {
                i.operands.insert(i.operands.end(), addedInputs.begin(), addedInputs.end());
            }
        }
    }
    result.words = module.words();
    if (const std::string invalid = validateSpirv(result.words); !invalid.empty()) {
        result.error =
            "the instrumented module does not validate (a fault of this tool's): " + invalid;
        result.words.clear();
    }
    return result;
}

} // namespace tessel
