#include "spirv/SpirvModule.h"

#define SPV_ENABLE_UTILITY_CODE
#include <spirv/unified1/spirv.hpp11>

#include <algorithm>
#include <set>

namespace tessel {
namespace {

constexpr std::uint32_t magic = 0x07230203u;

std::uint32_t swapped(std::uint32_t w) {
    return (w >> 24) | ((w >> 8) & 0xFF00u) | ((w << 8) & 0xFF0000u) | (w << 24);
}

void resultAndType(std::uint32_t opcode, bool& result, bool& type) {
    spv::HasResultAndType(static_cast<spv::Op>(opcode), &result, &type);
}

} // namespace

std::uint32_t SpirvInstruction::resultId() const {
    bool result = false;
    bool type = false;
    resultAndType(opcode, result, type);
    const std::size_t at = type ? 1 : 0;
    return result && operands.size() > at ? operands[at] : 0;
}

std::uint32_t SpirvInstruction::resultType() const {
    bool result = false;
    bool type = false;
    resultAndType(opcode, result, type);
    return type && !operands.empty() ? operands[0] : 0;
}

std::string SpirvInstruction::literalString(std::size_t first) const {
    std::string text;
    for (std::size_t i = first; i < operands.size(); ++i) {
        for (int byte = 0; byte < 4; ++byte) {
            const auto c = static_cast<char>((operands[i] >> (8 * byte)) & 0xFFu);
            if (c == '\0') {
                return text;
            }
            text.push_back(c);
        }
    }
    return text;
}

std::size_t SpirvInstruction::afterString(std::size_t first) const {
    for (std::size_t i = first; i < operands.size(); ++i) {
        if ((operands[i] >> 24) == 0) {
            return i + 1;
        }
    }
    return operands.size();
}

SpirvModule SpirvModule::parse(const std::vector<std::uint32_t>& given) {
    if (given.size() < 5) {
        throw SpirvError("not a SPIR-V module: " + std::to_string(given.size() * 4) +
                         " bytes, shorter than the header");
    }
    std::vector<std::uint32_t> words = given;
    if (words[0] == swapped(magic)) {
        for (std::uint32_t& w : words) {
            w = swapped(w);
        }
    } else if (words[0] != magic) {
        throw SpirvError("not a SPIR-V module: its first word is not the SPIR-V magic number");
    }
    SpirvModule module;
    std::copy(words.begin(), words.begin() + 5, module.header);
    for (std::size_t at = 5; at < words.size();) {
        const std::uint32_t count = words[at] >> 16;
        if (count == 0 || at + count > words.size()) {
            throw SpirvError("the SPIR-V module is cut short or damaged at word " +
                             std::to_string(at));
        }
        SpirvInstruction instruction;
        instruction.opcode = words[at] & 0xFFFFu;
        instruction.operands.assign(words.begin() + static_cast<long>(at) + 1,
                                    words.begin() + static_cast<long>(at + count));
        module.instructions.push_back(std::move(instruction));
        at += count;
    }
    return module;
}

std::vector<std::uint32_t> SpirvModule::wordsOfBytes(const std::string& bytes) {
    if (bytes.size() % 4 != 0) {
        throw SpirvError("not a SPIR-V module: " + std::to_string(bytes.size()) +
                         " bytes are not whole words");
    }
    std::vector<std::uint32_t> words(bytes.size() / 4);
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::uint32_t w = 0;
        for (int byte = 0; byte < 4; ++byte) {
            w |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i * 4 + byte]))
                 << (8 * byte);
        }
        words[i] = w;
    }
    return words;
}

std::vector<std::uint32_t> SpirvModule::words() const {
    std::vector<std::uint32_t> out(header, header + 5);
    for (const SpirvInstruction& instruction : instructions) {
        out.push_back(static_cast<std::uint32_t>((instruction.operands.size() + 1) << 16) |
                      instruction.opcode);
        out.insert(out.end(), instruction.operands.begin(), instruction.operands.end());
    }
    return out;
}

std::vector<std::uint32_t> withoutLines(const std::vector<std::uint32_t>& words) {
    SpirvModule module = SpirvModule::parse(words);
    auto& all = module.instructions;
    all.erase(std::remove_if(all.begin(), all.end(),
                             [](const SpirvInstruction& i) {
                                 return i.opcode == static_cast<std::uint32_t>(spv::Op::OpLine) ||
                                        i.opcode == static_cast<std::uint32_t>(spv::Op::OpNoLine);
                             }),
              all.end());
    return module.words();
}

std::vector<std::uint32_t>
withSpecialization(std::vector<std::uint32_t>& words,
                   const std::vector<std::pair<std::uint32_t, std::uint32_t>>& constants) {
    SpirvModule module = SpirvModule::parse(words);
    std::vector<std::uint32_t> missing;
    for (const auto& [specId, value] : constants) {
        // Every constant of that SpecId: one may stand for both sides of a square tile.
        std::set<std::uint32_t> targets;
        for (const SpirvInstruction& i : module.instructions) {
            if (i.opcode == static_cast<std::uint32_t>(spv::Op::OpDecorate) &&
                i.operands.size() >= 3 &&
                i.operands[1] == static_cast<std::uint32_t>(spv::Decoration::SpecId) &&
                i.operands[2] == specId) {
                targets.insert(i.operands[0]);
            }
        }
        bool set = false;
        for (SpirvInstruction& i : module.instructions) {
            if (targets.count(i.resultId()) == 0) {
                continue;
            }
            const auto op = static_cast<spv::Op>(i.opcode);
            if (op == spv::Op::OpSpecConstant && i.operands.size() == 3) {
                i.operands[2] = value;
                set = true;
            } else if (op == spv::Op::OpSpecConstantTrue || op == spv::Op::OpSpecConstantFalse) {
                i.opcode = static_cast<std::uint32_t>(value != 0 ? spv::Op::OpSpecConstantTrue
                                                                 : spv::Op::OpSpecConstantFalse);
                set = true;
            }
        }
        if (!set) {
            missing.push_back(specId);
        }
    }
    words = module.words();
    return missing;
}

bool isBlockTerminator(std::uint32_t opcode) {
    switch (static_cast<spv::Op>(opcode)) {
    case spv::Op::OpBranch:
    case spv::Op::OpBranchConditional:
    case spv::Op::OpSwitch:
    case spv::Op::OpKill:
    case spv::Op::OpReturn:
    case spv::Op::OpReturnValue:
    case spv::Op::OpUnreachable:
    case spv::Op::OpTerminateInvocation:
        return true;
    default:
        break;
    }
    return false;
}

std::vector<std::uint32_t> stringWords(const std::string& text) {
    std::vector<std::uint32_t> words(text.size() / 4 + 1, 0u);
    for (std::size_t i = 0; i < text.size(); ++i) {
        words[i / 4] |= static_cast<std::uint32_t>(static_cast<unsigned char>(text[i]))
                        << (8 * (i % 4));
    }
    return words;
}

} // namespace tessel
