#include "inspect/ShaderInterface.h"

#include <spirv/unified1/spirv.hpp11>

#include <array>
#include <map>
#include <optional>
#include <set>

namespace tessel {
namespace {

using spv::Op;

constexpr std::uint32_t op(Op o) {
    return static_cast<std::uint32_t>(o);
}

} // namespace

ShaderInterface shaderInterface(const SpirvModule& module) {
    ShaderInterface found;
    std::map<std::uint32_t, std::string> names;
    std::map<std::uint32_t, std::uint32_t> bindings;
    std::set<std::uint32_t> bufferBlocks;
    std::set<std::uint32_t> blocks;
    std::map<std::uint32_t, std::uint32_t> pointee;
    std::set<std::uint32_t> opaque;
    std::map<std::uint32_t, std::uint32_t> arrayElement;
    std::map<std::uint32_t, std::uint32_t> locations;
    std::map<std::uint32_t, BlockMember::Type> scalars;
    std::map<std::uint32_t, std::uint32_t> specIds;
    // The local size as the driver takes it: a WorkgroupSize builtin overrides the execution
    // mode, and LocalSizeId names constants, which --constant may have set.
    std::map<std::uint32_t, std::uint32_t> values;
    std::map<std::uint32_t, std::array<std::uint32_t, 3>> composites;
    std::uint32_t workgroupSize = 0;
    std::optional<std::array<std::uint32_t, 3>> sizeIds;
    for (const SpirvInstruction& i : module.instructions) {
        const auto& o = i.operands;
        if ((i.opcode == op(Op::OpConstant) || i.opcode == op(Op::OpSpecConstant)) &&
            o.size() >= 3) {
            values[o[1]] = o[2];
        } else if ((i.opcode == op(Op::OpConstantComposite) ||
                    i.opcode == op(Op::OpSpecConstantComposite)) &&
                   o.size() >= 5) {
            composites[o[1]] = {o[2], o[3], o[4]};
        } else if (i.opcode == op(Op::OpDecorate) && o.size() >= 3 &&
                   o[1] == static_cast<std::uint32_t>(spv::Decoration::BuiltIn) &&
                   o[2] == static_cast<std::uint32_t>(spv::BuiltIn::WorkgroupSize)) {
            workgroupSize = o[0];
        } else if (i.opcode == op(Op::OpExecutionModeId) && o.size() >= 5 &&
                   o[1] == static_cast<std::uint32_t>(spv::ExecutionMode::LocalSizeId)) {
            sizeIds = std::array<std::uint32_t, 3>{o[2], o[3], o[4]};
        }
        if (i.opcode == op(Op::OpExecutionMode) && o.size() >= 5 &&
            o[1] == static_cast<std::uint32_t>(spv::ExecutionMode::LocalSize)) {
            found.localSize = {o[2], o[3], o[4]};
        } else if (i.opcode == op(Op::OpName) && o.size() >= 2) {
            names[o[0]] = i.literalString(1);
        } else if (i.opcode == op(Op::OpDecorate) && o.size() >= 2) {
            const auto decoration = static_cast<spv::Decoration>(o[1]);
            if (decoration == spv::Decoration::Binding && o.size() >= 3) {
                bindings[o[0]] = o[2];
            } else if (decoration == spv::Decoration::Location && o.size() >= 3) {
                locations[o[0]] = o[2];
            } else if (decoration == spv::Decoration::SpecId && o.size() >= 3) {
                specIds[o[0]] = o[2];
            } else if (decoration == spv::Decoration::BufferBlock) {
                bufferBlocks.insert(o[0]);
            } else if (decoration == spv::Decoration::Block) {
                blocks.insert(o[0]);
            }
        } else if (i.opcode == op(Op::OpTypeInt) && o.size() >= 3 && o[1] == 32) {
            scalars[o[0]] = o[2] == 1 ? BlockMember::Type::Int : BlockMember::Type::Uint;
        } else if (i.opcode == op(Op::OpTypeFloat) && o.size() >= 2 && o[1] == 32) {
            scalars[o[0]] = BlockMember::Type::Float;
        } else if (i.opcode == op(Op::OpSpecConstant) && o.size() >= 3 && specIds.count(o[1])) {
            const auto scalar = scalars.find(o[0]);
            found.constants.push_back(
                {specIds[o[1]], names[o[1]],
                 scalar != scalars.end() ? scalar->second : BlockMember::Type::Other, o[2]});
        } else if ((i.opcode == op(Op::OpSpecConstantTrue) ||
                    i.opcode == op(Op::OpSpecConstantFalse)) &&
                   o.size() >= 2 && specIds.count(o[1])) {
            found.constants.push_back({specIds[o[1]], names[o[1]], BlockMember::Type::Other,
                                       i.opcode == op(Op::OpSpecConstantTrue) ? 1u : 0u});
        } else if (i.opcode == op(Op::OpTypePointer) && o.size() >= 3) {
            pointee[o[0]] = o[2];
        } else if ((i.opcode == op(Op::OpTypeImage) || i.opcode == op(Op::OpTypeSampler) ||
                    i.opcode == op(Op::OpTypeSampledImage)) &&
                   !o.empty()) {
            opaque.insert(o[0]);
        } else if ((i.opcode == op(Op::OpTypeArray) || i.opcode == op(Op::OpTypeRuntimeArray)) &&
                   o.size() >= 2) {
            arrayElement[o[0]] = o[1];
        } else if (i.opcode == op(Op::OpVariable) && o.size() >= 3) {
            const auto storage = static_cast<spv::StorageClass>(o[2]);
            std::uint32_t type = pointee[o[0]];
            while (arrayElement.count(type) != 0) {
                type = arrayElement[type];
            }
            const std::string name = names.count(o[1]) ? names[o[1]] : names[type];
            const std::uint32_t binding = bindings.count(o[1]) ? bindings[o[1]] : 0;
            if (storage == spv::StorageClass::PushConstant) {
                found.unbindable.push_back("'" + name +
                                           "' is a push-constant block, which GL has not");
            } else if (storage == spv::StorageClass::UniformConstant && opaque.count(type) != 0) {
                found.unbindable.push_back("'" + name + "' (binding " + std::to_string(binding) +
                                           ") is an image or sampler, which the tool cannot bind");
            } else if (storage == spv::StorageClass::UniformConstant &&
                       locations.count(o[1]) != 0) {
                const auto scalar = scalars.find(pointee[o[0]]);
                found.uniforms.push_back(
                    {locations[o[1]], name,
                     scalar != scalars.end() ? scalar->second : BlockMember::Type::Other});
            } else if (storage == spv::StorageClass::StorageBuffer ||
                       (storage == spv::StorageClass::Uniform && bufferBlocks.count(type) != 0)) {
                found.buffers.push_back({binding, name, true});
            } else if (storage == spv::StorageClass::Uniform && blocks.count(type) != 0) {
                found.buffers.push_back({binding, name, false});
            }
        }
    }
    const auto sizeOf = [&](const std::array<std::uint32_t, 3>& ids) {
        std::array<std::uint32_t, 3> size = found.localSize;
        for (std::size_t axis = 0; axis < 3; ++axis) {
            if (const auto value = values.find(ids[axis]); value != values.end()) {
                size[axis] = value->second;
            }
        }
        return size;
    };
    if (const auto builtin = composites.find(workgroupSize); builtin != composites.end()) {
        found.localSize = sizeOf(builtin->second);
    } else if (sizeIds) {
        found.localSize = sizeOf(*sizeIds);
    }
    return found;
}

} // namespace tessel
