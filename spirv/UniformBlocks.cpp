#include "spirv/UniformBlocks.h"

#include <spirv/unified1/spirv.hpp11>

#include <algorithm>
#include <map>
#include <set>

namespace tessel {
namespace {

using spv::Op;

constexpr std::uint32_t op(Op o) {
    return static_cast<std::uint32_t>(o);
}

constexpr auto pushClass = static_cast<std::uint32_t>(spv::StorageClass::PushConstant);
constexpr auto uniformClass = static_cast<std::uint32_t>(spv::StorageClass::Uniform);

} // namespace

std::uint32_t nextFreeBinding(const SpirvModule& module) {
    std::uint32_t next = 0;
    for (const SpirvInstruction& i : module.instructions) {
        if (i.opcode == op(Op::OpDecorate) && i.operands.size() >= 3 &&
            i.operands[1] == static_cast<std::uint32_t>(spv::Decoration::Binding)) {
            next = std::max(next, i.operands[2] + 1);
        }
    }
    return next;
}

UniformRewrite pushConstantsAsUniform(const std::vector<std::uint32_t>& words,
                                      std::uint32_t binding) {
    SpirvModule module = SpirvModule::parse(words);
    auto& all = module.instructions;
    // Push-constant pointer types become uniform ones: an equal uniform pointer type that the
    // module has already stands for it (a type is declared once), else it changes in place.
    std::map<std::uint32_t, std::uint32_t> pointerOf;
    std::map<std::uint32_t, std::uint32_t> uniformPointerTo;
    for (const SpirvInstruction& i : all) {
        if (i.opcode == op(Op::OpTypePointer) && i.operands.size() >= 3 &&
            i.operands[1] == uniformClass) {
            uniformPointerTo[i.operands[2]] = i.operands[0];
        }
    }
    std::set<std::uint32_t> dropped;
    std::optional<std::uint32_t> pushVariable;
    for (SpirvInstruction& i : all) {
        if (i.opcode == op(Op::OpTypePointer) && i.operands.size() >= 3 &&
            i.operands[1] == pushClass) {
            const auto existing = uniformPointerTo.find(i.operands[2]);
            if (existing != uniformPointerTo.end()) {
                pointerOf[i.operands[0]] = existing->second;
                dropped.insert(i.operands[0]);
            } else {
                i.operands[1] = uniformClass;
                uniformPointerTo[i.operands[2]] = i.operands[0];
            }
        } else if (i.opcode == op(Op::OpVariable) && i.operands.size() >= 3 &&
                   i.operands[2] == pushClass) {
            i.operands[2] = uniformClass;
            pushVariable = i.operands[1];
        }
    }
    all.erase(std::remove_if(all.begin(), all.end(),
                             [&](const SpirvInstruction& i) {
                                 return i.opcode == op(Op::OpTypePointer) &&
                                        dropped.count(i.operands[0]) != 0;
                             }),
              all.end());
    for (SpirvInstruction& i : all) {
        if (i.resultType() != 0) {
            if (const auto mapped = pointerOf.find(i.operands[0]); mapped != pointerOf.end()) {
                i.operands[0] = mapped->second;
            }
        }
    }
    if (pushVariable) {
        std::size_t annotationsEnd = 0;
        for (std::size_t at = 0; at < all.size(); ++at) {
            if (all[at].opcode == op(Op::OpDecorate) ||
                all[at].opcode == op(Op::OpMemberDecorate)) {
                annotationsEnd = at + 1;
            }
        }
        const std::vector<SpirvInstruction> decorations = {
            {op(Op::OpDecorate),
             {*pushVariable, static_cast<std::uint32_t>(spv::Decoration::DescriptorSet), 0}},
            {op(Op::OpDecorate),
             {*pushVariable, static_cast<std::uint32_t>(spv::Decoration::Binding), binding}}};
        all.insert(all.begin() + static_cast<long>(annotationsEnd), decorations.begin(),
                   decorations.end());
    }

    UniformRewrite rewrite;
    rewrite.words = module.words();
    // Every uniform block: a Uniform variable whose struct is decorated Block.
    std::map<std::uint32_t, std::string> names;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> memberNames;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> offsets;
    std::map<std::uint32_t, std::uint32_t> bindings;
    std::set<std::uint32_t> blocks;
    std::map<std::uint32_t, BlockMember::Type> scalars;
    std::map<std::uint32_t, std::vector<std::uint32_t>> structs;
    std::map<std::uint32_t, std::uint32_t> pointee;
    for (const SpirvInstruction& i : all) {
        const auto& o = i.operands;
        if (i.opcode == op(Op::OpName) && o.size() >= 2) {
            names[o[0]] = i.literalString(1);
        } else if (i.opcode == op(Op::OpMemberName) && o.size() >= 3) {
            memberNames[{o[0], o[1]}] = i.literalString(2);
        } else if (i.opcode == op(Op::OpMemberDecorate) && o.size() >= 4 &&
                   o[2] == static_cast<std::uint32_t>(spv::Decoration::Offset)) {
            offsets[{o[0], o[1]}] = o[3];
        } else if (i.opcode == op(Op::OpDecorate) && o.size() >= 3 &&
                   o[1] == static_cast<std::uint32_t>(spv::Decoration::Binding)) {
            bindings[o[0]] = o[2];
        } else if (i.opcode == op(Op::OpDecorate) && o.size() >= 2 &&
                   o[1] == static_cast<std::uint32_t>(spv::Decoration::Block)) {
            blocks.insert(o[0]);
        } else if (i.opcode == op(Op::OpTypeInt) && o.size() >= 3 && o[1] == 32) {
            scalars[o[0]] = o[2] == 1 ? BlockMember::Type::Int : BlockMember::Type::Uint;
        } else if (i.opcode == op(Op::OpTypeFloat) && o.size() >= 2 && o[1] == 32) {
            scalars[o[0]] = BlockMember::Type::Float;
        } else if (i.opcode == op(Op::OpTypeStruct) && !o.empty()) {
            structs[o[0]].assign(o.begin() + 1, o.end());
        } else if (i.opcode == op(Op::OpTypePointer) && o.size() >= 3) {
            pointee[o[0]] = o[2];
        } else if (i.opcode == op(Op::OpVariable) && o.size() >= 3 && o[2] == uniformClass &&
                   blocks.count(pointee[o[0]]) != 0) {
            const std::uint32_t type = pointee[o[0]];
            UniformBlock block;
            block.binding = bindings.count(o[1]) ? bindings[o[1]] : 0;
            block.instance = names.count(o[1]) ? names[o[1]] : "";
            block.type = names.count(type) ? names[type] : "";
            block.pushConstants = pushVariable && *pushVariable == o[1];
            const std::vector<std::uint32_t>& members = structs[type];
            for (std::uint32_t m = 0; m < members.size(); ++m) {
                const auto scalar = scalars.find(members[m]);
                block.members.push_back(
                    {memberNames[{type, m}], offsets[{type, m}],
                     scalar != scalars.end() ? scalar->second : BlockMember::Type::Other});
            }
            rewrite.blocks.push_back(block);
        }
    }
    return rewrite;
}

} // namespace tessel
