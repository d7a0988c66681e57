#include "spirv/InstrumentContext.h"

namespace tessel::instrument {
namespace {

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

} // namespace

void Declarations::commit() {
    std::size_t annotationsEnd = 0;
    for (std::size_t i = 0; i < globalsEnd; ++i) {
        const std::uint32_t opcode = module.instructions[i].opcode;
        if (isAnnotation(opcode) || opcode == op(Op::OpName) || opcode == op(Op::OpMemberName) ||
            opcode == op(Op::OpString) || opcode == op(Op::OpSource) ||
            opcode == op(Op::OpSourceExtension) || opcode == op(Op::OpSourceContinued) ||
            opcode == op(Op::OpModuleProcessed) || opcode == op(Op::OpEntryPoint) ||
            opcode == op(Op::OpExecutionMode) || opcode == op(Op::OpExecutionModeId) ||
            opcode == op(Op::OpMemoryModel) || opcode == op(Op::OpCapability) ||
            opcode == op(Op::OpExtension) || opcode == op(Op::OpExtInstImport)) {
            annotationsEnd = i + 1;
        }
    }
    auto& all = module.instructions;
    all.insert(all.begin() + static_cast<long>(globalsEnd), globals.begin(), globals.end());
    all.insert(all.begin() + static_cast<long>(annotationsEnd), annotations.begin(),
               annotations.end());
}

InstrumentContext::InstrumentContext(SpirvModule& module, const InstrumentOptions& options,
                                     InstrumentedModule& result)
    : module(module), options(options), result(result), d(module), flow(module),
      paths(*result.paths) {}

std::uint32_t InstrumentContext::nullOf(std::uint32_t type) {
    const auto at = nulls.find(type);
    return at != nulls.end() ? at->second : nulls[type] = d.typed(Op::OpConstantNull, type, {});
}

std::uint32_t InstrumentContext::privateUint(std::uint32_t pointer) {
    return d.typed(Op::OpVariable, pointer, {privateClass, constant(0)});
}

std::uint32_t InstrumentContext::builtinValue(Code& out, const BuiltinInput& b,
                                              std::uint32_t component) {
    const std::uint32_t loaded = emitTo(out, Op::OpLoad, b.type, {b.variable});
    return b.type == v3uint ? emitTo(out, Op::OpCompositeExtract, uint, {loaded, component})
                            : loaded;
}

void InstrumentContext::finish() {
    d.commit();
    for (SpirvInstruction& i : module.instructions) {
        if (i.opcode == op(Op::OpEntryPoint)) {
            i.operands.insert(i.operands.end(), addedInputs.begin(), addedInputs.end());
        }
    }
}

BuiltinInput InstrumentContext::builtinOf(spv::BuiltIn builtin, std::uint32_t type) {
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

void InstrumentContext::declare() {
    uint = d.uintType();
    boolType = d.type(Op::OpTypeBool, {});
    v3uint = d.type(Op::OpTypeVector, {uint, 3});
    groupId = builtinOf(spv::BuiltIn::WorkgroupId, v3uint);
    groups = builtinOf(spv::BuiltIn::NumWorkgroups, v3uint);
    laneIndex = builtinOf(spv::BuiltIn::LocalInvocationIndex, uint);
    const auto uniform = static_cast<std::uint32_t>(spv::StorageClass::Uniform);
    // The record buffer: its header's words, then the records, two uvec4 each.
    const RecordSchema& schema = result.schema;
    const std::uint32_t v4uint = d.type(Op::OpTypeVector, {uint, 4});
    const std::uint32_t header = d.fresh(Op::OpTypeArray, {uint, constant(schema.recordsWord())});
    const std::uint32_t records = d.fresh(Op::OpTypeRuntimeArray, {v4uint});
    const std::uint32_t block = d.fresh(Op::OpTypeStruct, {header, records});
    uintInBuffer = d.type(Op::OpTypePointer, {uniform, uint});
    recordInBuffer = d.type(Op::OpTypePointer, {uniform, v4uint});
    recordVariable =
        d.typed(Op::OpVariable, d.type(Op::OpTypePointer, {uniform, block}), {uniform});
    using spv::Decoration;
    d.decorate(Op::OpDecorate, {header, static_cast<std::uint32_t>(Decoration::ArrayStride), 4});
    d.decorate(Op::OpDecorate, {records, static_cast<std::uint32_t>(Decoration::ArrayStride), 16});
    d.decorate(Op::OpDecorate, {block, static_cast<std::uint32_t>(Decoration::BufferBlock)});
    d.decorate(Op::OpMemberDecorate, {block, 0, static_cast<std::uint32_t>(Decoration::Offset), 0});
    d.decorate(Op::OpMemberDecorate, {block, 1, static_cast<std::uint32_t>(Decoration::Offset),
                                      4 * schema.recordsWord()});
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
    for (const SpirvInstruction& i : module.instructions) {
        if (i.opcode == op(Op::OpTypeInt) && i.operands.size() >= 3) {
            signedInt[i.operands[0]] = i.operands[2] == 1;
        }
        if (const std::uint32_t id = i.resultId(); id != 0 && i.resultType() != 0) {
            typeOf[id] = i.resultType();
        }
    }
}

std::size_t bodyStart(const SpirvModule& module, std::size_t function) {
    std::size_t entry = function + 1;
    while (module.instructions[entry].opcode != op(Op::OpLabel)) {
        ++entry;
    }
    std::size_t body = entry + 1;
    while (module.instructions[body].opcode == op(Op::OpVariable) ||
           module.instructions[body].opcode == op(Op::OpLine) ||
           module.instructions[body].opcode == op(Op::OpNoLine)) {
        ++body;
    }
    return body;
}

} // namespace tessel::instrument
