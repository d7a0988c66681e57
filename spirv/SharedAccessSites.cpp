#include "spirv/SharedAccessSites.h"

#include <spirv/unified1/spirv.hpp11>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace tessel {
namespace {

using spv::Op;

bool is(const SpirvInstruction& instruction, Op op) {
    return instruction.opcode == static_cast<std::uint32_t>(op);
}

struct TypeInfo {
    enum class Kind { Scalar, Vector, Matrix, Array, RuntimeArray, Struct, Pointer, Other };
    Kind kind = Kind::Other;
    std::uint32_t bits = 0;
    // A vector's component, a matrix's column, an array's element.
    std::uint32_t element = 0;
    // A vector's components, a matrix's columns, an array's length (0 where it is not a
    // constant the pass knows).
    std::uint32_t count = 0;
    std::vector<std::uint32_t> members;
    std::uint32_t pointee = 0;
    std::uint32_t storage = 0;
};

// Where a pointer points: the shared variable it is rooted in, the byte offset within it (a
// constant and terms) and the type it points to.
struct PointerFacts {
    std::uint32_t variable = 0;
    std::uint32_t constantBytes = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> byteTerms;
    std::uint32_t type = 0;
    // Where the type is a struct member's matrix: its decorated MatrixStride and whether it is
    // row-major.
    std::optional<std::uint32_t> matrixStride;
    bool rowMajor = false;
};

std::uint32_t roundUp(std::uint32_t value, std::uint32_t to) {
    return to == 0 ? value : (value + to - 1) / to * to;
}

// What the module declares: types, constants, names, strings and layout decorations.
class ModuleFacts {
public:
    explicit ModuleFacts(const SpirvModule& module) {
        for (const SpirvInstruction& i : module.instructions) {
            if (is(i, Op::OpCapability) && !i.operands.empty() &&
                i.operands[0] ==
                    static_cast<std::uint32_t>(spv::Capability::WorkgroupMemoryExplicitLayoutKHR)) {
                explicitLayout = true;
            }
        }
        for (const SpirvInstruction& i : module.instructions) {
            learn(i);
        }
    }

    // Whether the module lays shared memory out itself: without WorkgroupMemoryExplicitLayoutKHR
    // drivers lay Workgroup variables out by their own rule (Mesa: std430) whatever the module's
    // Offset, ArrayStride and MatrixStride decorations say.
    bool explicitLayout = false;
    // Whether a type the walk from `root` reaches carries a layout decoration.
    bool decoratedLayout(std::uint32_t root) const {
        std::vector<std::uint32_t> todo{root};
        std::set<std::uint32_t> seen;
        while (!todo.empty()) {
            const std::uint32_t id = todo.back();
            todo.pop_back();
            if (!seen.insert(id).second) {
                continue;
            }
            if (strides.count(id) != 0 || decoratedStructs.count(id) != 0) {
                return true;
            }
            if (const TypeInfo* t = type(id)) {
                if (t->element != 0) {
                    todo.push_back(t->element);
                }
                todo.insert(todo.end(), t->members.begin(), t->members.end());
            }
        }
        return false;
    }
    // The step of an OpPtrAccessChain's element operand over a pointer of that type: its
    // ArrayStride where the layout is the module's, else the pointee's std430 array stride.
    std::optional<std::uint32_t> pointerStride(std::uint32_t pointerType) const {
        if (const auto at = strides.find(pointerType); explicitLayout && at != strides.end()) {
            return at->second;
        }
        const TypeInfo* t = type(pointerType);
        return t != nullptr ? elementStride(t->pointee) : std::nullopt;
    }
    // An element's std430 stride in an array: its size rounded up to its alignment.
    std::optional<std::uint32_t> elementStride(std::uint32_t element) const {
        const auto s = size(element);
        const auto a = align(element);
        return s && a ? std::optional<std::uint32_t>(roundUp(*s, *a)) : std::nullopt;
    }

    const TypeInfo* type(std::uint32_t id) const {
        const auto at = types.find(id);
        return at == types.end() ? nullptr : &at->second;
    }
    std::optional<std::uint32_t> constant(std::uint32_t id) const {
        const auto at = constants.find(id);
        return at == constants.end() ? std::nullopt : std::optional<std::uint32_t>(at->second);
    }
    std::string name(std::uint32_t id) const {
        const auto at = names.find(id);
        return at == names.end() ? "%" + std::to_string(id) : at->second;
    }
    std::string string(std::uint32_t id) const {
        const auto at = strings.find(id);
        return at == strings.end() ? std::string() : at->second;
    }

    std::optional<std::uint32_t> align(std::uint32_t id) const {
        const TypeInfo* t = type(id);
        if (t == nullptr) {
            return std::nullopt;
        }
        switch (t->kind) {
        case TypeInfo::Kind::Scalar:
            return t->bits / 8;
        case TypeInfo::Kind::Vector: {
            const auto component = align(t->element);
            if (!component) {
                return std::nullopt;
            }
            return *component * (t->count == 2 ? 2 : 4);
        }
        case TypeInfo::Kind::Matrix:
        case TypeInfo::Kind::Array:
        case TypeInfo::Kind::RuntimeArray:
            return align(t->element);
        case TypeInfo::Kind::Struct: {
            std::uint32_t largest = 1;
            for (const std::uint32_t member : t->members) {
                const auto a = align(member);
                if (!a) {
                    return std::nullopt;
                }
                largest = std::max(largest, *a);
            }
            return largest;
        }
        case TypeInfo::Kind::Pointer:
        case TypeInfo::Kind::Other:
            break;
        }
        return std::nullopt;
    }

    std::optional<std::uint32_t> size(std::uint32_t id) const {
        const TypeInfo* t = type(id);
        if (t == nullptr) {
            return std::nullopt;
        }
        switch (t->kind) {
        case TypeInfo::Kind::Scalar:
            return t->bits / 8;
        case TypeInfo::Kind::Vector: {
            const auto component = size(t->element);
            return component ? std::optional<std::uint32_t>(*component * t->count) : std::nullopt;
        }
        case TypeInfo::Kind::Matrix: {
            const auto stride = columnStride(id, std::nullopt);
            return stride ? std::optional<std::uint32_t>(*stride * t->count) : std::nullopt;
        }
        case TypeInfo::Kind::Array: {
            const auto stride = arrayStride(id);
            if (!stride || t->count == 0) {
                return std::nullopt;
            }
            return *stride * t->count;
        }
        case TypeInfo::Kind::Struct: {
            if (t->members.empty()) {
                return 0u;
            }
            const std::size_t last = t->members.size() - 1;
            const auto offset = memberOffset(id, last);
            const auto lastSize = size(t->members[last]);
            const auto a = align(id);
            if (!offset || !lastSize || !a) {
                return std::nullopt;
            }
            return roundUp(*offset + *lastSize, *a);
        }
        case TypeInfo::Kind::RuntimeArray:
        case TypeInfo::Kind::Pointer:
        case TypeInfo::Kind::Other:
            break;
        }
        return std::nullopt;
    }

    std::optional<std::uint32_t> arrayStride(std::uint32_t id) const {
        if (const auto at = strides.find(id); explicitLayout && at != strides.end()) {
            return at->second;
        }
        const TypeInfo* t = type(id);
        return t != nullptr ? elementStride(t->element) : std::nullopt;
    }

    // A matrix's column stride: its member's MatrixStride where it is a struct member that has
    // one, else its column's size rounded to the column's alignment.
    std::optional<std::uint32_t> columnStride(std::uint32_t matrix,
                                              std::optional<std::uint32_t> decorated) const {
        if (decorated) {
            return decorated;
        }
        const TypeInfo* t = type(matrix);
        return t != nullptr ? elementStride(t->element) : std::nullopt;
    }

    std::optional<std::uint32_t> memberOffset(std::uint32_t structure, std::size_t member) const {
        if (const auto at = offsets.find({structure, member});
            explicitLayout && at != offsets.end()) {
            return at->second;
        }
        const TypeInfo* t = type(structure);
        if (t == nullptr || member >= t->members.size()) {
            return std::nullopt;
        }
        std::uint32_t end = 0;
        for (std::size_t m = 0; m <= member; ++m) {
            const auto a = align(t->members[m]);
            if (!a) {
                return std::nullopt;
            }
            const std::uint32_t start = roundUp(end, *a);
            if (m == member) {
                return start;
            }
            const auto s = size(t->members[m]);
            if (!s) {
                return std::nullopt;
            }
            end = start + *s;
        }
        return std::nullopt;
    }

    std::optional<std::uint32_t> memberMatrixStride(std::uint32_t structure,
                                                    std::size_t member) const {
        const auto at = matrixStrides.find({structure, member});
        return !explicitLayout || at == matrixStrides.end()
                   ? std::nullopt
                   : std::optional<std::uint32_t>(at->second);
    }
    // Whether a struct member is a row-major matrix in a layout the module sets.
    bool rowMajor(std::uint32_t structure, std::size_t member) const {
        return explicitLayout && rowMajors.count({structure, member}) != 0;
    }

private:
    void learn(const SpirvInstruction& i) {
        const auto& o = i.operands;
        if (is(i, Op::OpName) && o.size() >= 2) {
            names[o[0]] = i.literalString(1);
        } else if (is(i, Op::OpString) && o.size() >= 2) {
            strings[o[0]] = i.literalString(1);
        } else if (is(i, Op::OpDecorate) && o.size() >= 3 &&
                   o[1] == static_cast<std::uint32_t>(spv::Decoration::ArrayStride)) {
            strides[o[0]] = o[2];
        } else if (is(i, Op::OpMemberDecorate) && o.size() >= 4) {
            if (o[2] == static_cast<std::uint32_t>(spv::Decoration::Offset)) {
                offsets[{o[0], o[1]}] = o[3];
                decoratedStructs.insert(o[0]);
            } else if (o[2] == static_cast<std::uint32_t>(spv::Decoration::MatrixStride)) {
                matrixStrides[{o[0], o[1]}] = o[3];
                decoratedStructs.insert(o[0]);
            }
        } else if (is(i, Op::OpMemberDecorate) && o.size() >= 3 &&
                   o[2] == static_cast<std::uint32_t>(spv::Decoration::RowMajor)) {
            rowMajors.insert({o[0], o[1]});
            decoratedStructs.insert(o[0]);
        } else if ((is(i, Op::OpConstant) || is(i, Op::OpSpecConstant)) && o.size() >= 3) {
            const TypeInfo* t = type(o[0]);
            if (t != nullptr && t->kind == TypeInfo::Kind::Scalar && t->bits <= 64) {
                constants[o[1]] = o[2];
            }
        } else if (is(i, Op::OpSpecConstantOp) && o.size() >= 5) {
            // A size made of specialization constants (32 + PAD): its value at their defaults.
            const auto a = constant(o[3]);
            const auto b = constant(o[4]);
            if (a && b) {
                switch (static_cast<Op>(o[2])) {
                case Op::OpIAdd:
                    constants[o[1]] = *a + *b;
                    break;
                case Op::OpISub:
                    constants[o[1]] = *a - *b;
                    break;
                case Op::OpIMul:
                    constants[o[1]] = *a * *b;
                    break;
                case Op::OpUDiv:
                    if (*b != 0) {
                        constants[o[1]] = *a / *b;
                    }
                    break;
                default:
                    break;
                }
            }
        } else {
            learnType(i);
        }
    }

    void learnType(const SpirvInstruction& i) {
        const auto& o = i.operands;
        TypeInfo t;
        if ((is(i, Op::OpTypeInt) || is(i, Op::OpTypeFloat)) && o.size() >= 2) {
            t.kind = TypeInfo::Kind::Scalar;
            t.bits = o[1];
        } else if (is(i, Op::OpTypeBool)) {
            // Shared booleans are laid out as 32-bit integers.
            t.kind = TypeInfo::Kind::Scalar;
            t.bits = 32;
        } else if (is(i, Op::OpTypeVector) && o.size() >= 3) {
            t.kind = TypeInfo::Kind::Vector;
            t.element = o[1];
            t.count = o[2];
        } else if (is(i, Op::OpTypeMatrix) && o.size() >= 3) {
            t.kind = TypeInfo::Kind::Matrix;
            t.element = o[1];
            t.count = o[2];
        } else if (is(i, Op::OpTypeArray) && o.size() >= 3) {
            t.kind = TypeInfo::Kind::Array;
            t.element = o[1];
            t.count = constant(o[2]).value_or(0);
        } else if (is(i, Op::OpTypeRuntimeArray) && o.size() >= 2) {
            t.kind = TypeInfo::Kind::RuntimeArray;
            t.element = o[1];
        } else if (is(i, Op::OpTypeStruct) && !o.empty()) {
            t.kind = TypeInfo::Kind::Struct;
            t.members.assign(o.begin() + 1, o.end());
        } else if (is(i, Op::OpTypePointer) && o.size() >= 3) {
            t.kind = TypeInfo::Kind::Pointer;
            t.storage = o[1];
            t.pointee = o[2];
        } else {
            return;
        }
        types[o[0]] = t;
    }

    std::map<std::uint32_t, TypeInfo> types;
    std::map<std::uint32_t, std::uint32_t> constants;
    std::map<std::uint32_t, std::string> names;
    std::map<std::uint32_t, std::string> strings;
    std::map<std::uint32_t, std::uint32_t> strides;
    std::map<std::pair<std::uint32_t, std::size_t>, std::uint32_t> offsets;
    std::map<std::pair<std::uint32_t, std::size_t>, std::uint32_t> matrixStrides;
    std::set<std::pair<std::uint32_t, std::size_t>> rowMajors;
    std::set<std::uint32_t> decoratedStructs;
};

// The pointer operands of an instruction that accesses memory, with what each does; empty for
// any other instruction.
std::vector<std::pair<std::size_t, SharedAccessKind>> accessedPointers(const SpirvInstruction& i) {
    using K = SharedAccessKind;
    switch (static_cast<Op>(i.opcode)) {
    case Op::OpLoad:
        return {{2, K::Load}};
    case Op::OpStore:
        return {{0, K::Store}};
    case Op::OpCopyMemory:
    case Op::OpCopyMemorySized:
        return {{1, K::Load}, {0, K::Store}};
    // An atomic load or store is a load or a store: only a read-modify-write serialises the
    // lanes that update one word.
    case Op::OpAtomicStore:
        return {{0, K::Store}};
    case Op::OpAtomicLoad:
        return {{2, K::Load}};
    case Op::OpAtomicFlagClear:
        return {{0, K::Atomic}};
    case Op::OpAtomicExchange:
    case Op::OpAtomicCompareExchange:
    case Op::OpAtomicCompareExchangeWeak:
    case Op::OpAtomicIIncrement:
    case Op::OpAtomicIDecrement:
    case Op::OpAtomicIAdd:
    case Op::OpAtomicISub:
    case Op::OpAtomicSMin:
    case Op::OpAtomicUMin:
    case Op::OpAtomicSMax:
    case Op::OpAtomicUMax:
    case Op::OpAtomicAnd:
    case Op::OpAtomicOr:
    case Op::OpAtomicXor:
    case Op::OpAtomicFlagTestAndSet:
    case Op::OpAtomicFAddEXT:
    case Op::OpAtomicFMinEXT:
    case Op::OpAtomicFMaxEXT:
        return {{2, K::Atomic}};
    default:
        break;
    }
    return {};
}

bool endsBlock(const SpirvInstruction& i) {
    return isBlockTerminator(i.opcode);
}

// Follows an access chain's indices from the type `type` at `facts.constantBytes`; false where a
// step cannot be laid out (the reason in `why`).
bool walkIndices(const ModuleFacts& module, PointerFacts& pointer,
                 const std::vector<std::uint32_t>& indices, std::string& why) {
    std::optional<std::uint32_t> decoratedColumns = pointer.matrixStride;
    bool rowMajor = pointer.rowMajor;
    pointer.matrixStride.reset();
    pointer.rowMajor = false;
    for (const std::uint32_t index : indices) {
        const TypeInfo* t = module.type(pointer.type);
        if (t == nullptr) {
            why = "a type the pass does not know";
            return false;
        }
        const std::optional<std::uint32_t> value = module.constant(index);
        std::optional<std::uint32_t> stride;
        std::uint32_t next = t->element;
        switch (t->kind) {
        case TypeInfo::Kind::Struct: {
            if (!value || *value >= t->members.size()) {
                why = "a struct member the pass cannot name";
                return false;
            }
            const auto offset = module.memberOffset(pointer.type, *value);
            if (!offset) {
                why = "a struct member without a size";
                return false;
            }
            decoratedColumns = module.memberMatrixStride(pointer.type, *value);
            rowMajor = module.rowMajor(pointer.type, *value);
            pointer.constantBytes += *offset;
            pointer.type = t->members[*value];
            continue;
        }
        case TypeInfo::Kind::Array:
        case TypeInfo::Kind::RuntimeArray:
            stride = module.arrayStride(pointer.type);
            break;
        case TypeInfo::Kind::Matrix:
            if (rowMajor) {
                why = "a column of a row-major matrix, whose components are not adjacent";
                return false;
            }
            stride = module.columnStride(pointer.type, decoratedColumns);
            break;
        case TypeInfo::Kind::Vector:
            stride = module.size(t->element);
            break;
        case TypeInfo::Kind::Scalar:
        case TypeInfo::Kind::Pointer:
        case TypeInfo::Kind::Other:
            why = "an index into a type that has no elements";
            return false;
        }
        decoratedColumns.reset();
        rowMajor = false;
        if (!stride) {
            why = "an element without a size";
            return false;
        }
        if (value) {
            pointer.constantBytes += *value * *stride;
        } else {
            pointer.byteTerms.emplace_back(index, *stride);
        }
        pointer.type = next;
    }
    pointer.matrixStride = decoratedColumns;
    pointer.rowMajor = rowMajor;
    return true;
}

// The accesses the hardware makes of an element of `type` at `bytes`: a scalar or a vector of at
// most 128 bits as it is, wider vectors in 128-bit parts, and a struct, array or matrix as its
// members' accesses in member order (a matrix by columns, a row-major one by rows), as GPU
// compilers split them: no shared-memory instruction moves more than 128 bits a lane. False
// where a part cannot be laid out, or where there are more than `most` parts.
struct Piece {
    std::uint32_t bytes = 0;
    std::uint32_t size = 0;
};

bool splitIntoPieces(const ModuleFacts& module, std::uint32_t type, std::uint32_t bytes,
                     const PointerFacts& facts, std::vector<Piece>& out, std::size_t most);

// `count` elements of `element`, `stride` bytes apart from `bytes`: a matrix's columns, an
// array's elements.
bool splitStrided(const ModuleFacts& module, std::uint32_t element, std::uint32_t count,
                  std::uint32_t stride, std::uint32_t bytes, std::vector<Piece>& out,
                  std::size_t most) {
    for (std::uint32_t e = 0; e < count; ++e) {
        if (!splitIntoPieces(module, element, bytes + e * stride, {}, out, most)) {
            return false;
        }
    }
    return true;
}

bool splitIntoPieces(const ModuleFacts& module, std::uint32_t type, std::uint32_t bytes,
                     const PointerFacts& facts, std::vector<Piece>& out, std::size_t most) {
    const TypeInfo* t = module.type(type);
    if (t == nullptr || out.size() > most) {
        return false;
    }
    switch (t->kind) {
    case TypeInfo::Kind::Scalar: {
        out.push_back({bytes, t->bits / 8});
        return true;
    }
    case TypeInfo::Kind::Vector: {
        const auto size = module.size(type);
        if (!size) {
            return false;
        }
        for (std::uint32_t at = 0; at < *size; at += 16) {
            out.push_back({bytes + at, std::min<std::uint32_t>(16, *size - at)});
        }
        return true;
    }
    case TypeInfo::Kind::Matrix: {
        const auto column = module.columnStride(type, facts.matrixStride);
        const TypeInfo* c = module.type(t->element);
        const auto component = c != nullptr ? module.size(c->element) : std::nullopt;
        if (!column || !component) {
            return false;
        }
        if (facts.rowMajor) {
            // Rows of as many components as columns, MatrixStride apart.
            for (std::uint32_t row = 0; row < c->count; ++row) {
                const std::uint32_t size = *component * t->count;
                for (std::uint32_t at = 0; at < size; at += 16) {
                    out.push_back(
                        {bytes + row * *column + at, std::min<std::uint32_t>(16, size - at)});
                }
            }
            return true;
        }
        return splitStrided(module, t->element, t->count, *column, bytes, out, most);
    }
    case TypeInfo::Kind::Array: {
        const auto stride = module.arrayStride(type);
        return stride && t->count != 0 &&
               splitStrided(module, t->element, t->count, *stride, bytes, out, most);
    }
    case TypeInfo::Kind::Struct: {
        for (std::size_t m = 0; m < t->members.size(); ++m) {
            const auto offset = module.memberOffset(type, m);
            PointerFacts member;
            member.matrixStride = module.memberMatrixStride(type, m);
            member.rowMajor = module.rowMajor(type, m);
            if (!offset ||
                !splitIntoPieces(module, t->members[m], bytes + *offset, member, out, most)) {
                return false;
            }
        }
        return true;
    }
    case TypeInfo::Kind::RuntimeArray:
    case TypeInfo::Kind::Pointer:
    case TypeInfo::Kind::Other:
        break;
    }
    return false;
}

// In words where every part is whole words; none otherwise.
std::optional<WordOffset> wordsOf(const PointerFacts& pointer) {
    if (pointer.constantBytes % 4 != 0) {
        return std::nullopt;
    }
    WordOffset offset;
    offset.constant = pointer.constantBytes / 4;
    for (const auto& [index, bytes] : pointer.byteTerms) {
        if (bytes % 4 != 0) {
            return std::nullopt;
        }
        offset.terms.push_back({index, bytes / 4});
    }
    return offset;
}

} // namespace

const char* sharedAccessKindName(SharedAccessKind kind) {
    return kind == SharedAccessKind::Store    ? "store"
           : kind == SharedAccessKind::Atomic ? "atomic"
                                              : "load";
}

SharedAccessScan findSharedAccesses(const SpirvModule& module) {
    const ModuleFacts facts(module);
    SharedAccessScan scan;
    std::map<std::uint32_t, PointerFacts> pointers;
    // Pointers into shared memory the pass could not follow, with the reason.
    std::map<std::uint32_t, std::string> lost;
    const auto workgroup = static_cast<std::uint32_t>(spv::StorageClass::Workgroup);
    const auto pointsIntoShared = [&](std::uint32_t typeId) {
        const TypeInfo* t = facts.type(typeId);
        return t != nullptr && t->kind == TypeInfo::Kind::Pointer && t->storage == workgroup;
    };
    // What each parameter is called with: a pointer parameter into shared memory stands for the
    // variable every call passes it (logical addressing passes whole variables only).
    std::map<std::uint32_t, std::vector<std::uint32_t>> parametersOf;
    std::map<std::uint32_t, std::set<std::uint32_t>> argumentsOf;
    // The pointer type of every pointer id, for the stride of an OpPtrAccessChain's base.
    std::map<std::uint32_t, std::uint32_t> pointerTypeOf;
    std::uint32_t function = 0;
    for (const SpirvInstruction& i : module.instructions) {
        if (is(i, Op::OpFunction) && i.operands.size() >= 2) {
            function = i.operands[1];
        } else if (is(i, Op::OpFunctionParameter) && i.operands.size() >= 2) {
            parametersOf[function].push_back(i.operands[1]);
        }
        if (i.resultId() != 0 && pointsIntoShared(i.resultType())) {
            pointerTypeOf[i.resultId()] = i.resultType();
        }
    }
    for (const SpirvInstruction& i : module.instructions) {
        if (is(i, Op::OpFunctionCall) && i.operands.size() >= 3) {
            const std::vector<std::uint32_t>& parameters = parametersOf[i.operands[2]];
            for (std::size_t a = 3; a < i.operands.size() && a - 3 < parameters.size(); ++a) {
                argumentsOf[parameters[a - 3]].insert(i.operands[a]);
            }
        }
    }
    std::string file;
    int line = 0;
    int column = 0;
    function = 0;
    const auto placeAt = [&](std::size_t at) {
        return file.empty() ? "instruction " + std::to_string(at)
                            : file + ":" + std::to_string(line);
    };
    const auto leaveOut = [&](std::string note) {
        scan.notes.push_back(std::move(note));
        ++scan.leftOut;
    };
    for (std::size_t at = 0; at < module.instructions.size(); ++at) {
        const SpirvInstruction& i = module.instructions[at];
        const auto& o = i.operands;
        if (is(i, Op::OpFunction) && o.size() >= 2) {
            function = o[1];
        }
        if (is(i, Op::OpLine) && o.size() >= 3) {
            file = facts.string(o[0]);
            line = static_cast<int>(o[1]);
            column = static_cast<int>(o[2]);
            continue;
        }
        if (is(i, Op::OpNoLine) || endsBlock(i)) {
            file.clear();
            line = 0;
            column = 0;
            continue;
        }
        if (is(i, Op::OpVariable) && o.size() >= 3 && o[2] == workgroup) {
            const TypeInfo* pointer = facts.type(o[0]);
            const std::uint32_t pointee = pointer != nullptr ? pointer->pointee : 0;
            const auto size = facts.size(pointee);
            scan.variables.push_back({o[1], facts.name(o[1]), size ? (*size + 3) / 4 : 0});
            pointers[o[1]] = {o[1], 0, {}, pointee, std::nullopt, false};
            if (!facts.explicitLayout && facts.decoratedLayout(pointee)) {
                scan.notes.push_back("the layout decorations of '" + facts.name(o[1]) +
                                     "' were not the driver's: without "
                                     "WorkgroupMemoryExplicitLayoutKHR it lays shared memory out "
                                     "std430, and so do these figures");
            }
            continue;
        }
        const bool chain = is(i, Op::OpAccessChain) || is(i, Op::OpInBoundsAccessChain);
        const bool ptrChain = is(i, Op::OpPtrAccessChain) || is(i, Op::OpInBoundsPtrAccessChain);
        if ((chain || ptrChain || is(i, Op::OpCopyObject)) && o.size() >= 3 &&
            pointsIntoShared(o[0])) {
            const auto base = pointers.find(o[2]);
            if (base == pointers.end()) {
                lost[o[1]] = lost.count(o[2]) ? lost[o[2]] : "a pointer the pass cannot follow";
                continue;
            }
            PointerFacts derived = base->second;
            std::string why;
            std::vector<std::uint32_t> indices(o.begin() + (ptrChain ? 4 : 3), o.end());
            if (ptrChain && o.size() >= 4) {
                // The element operand steps by the base pointer's array stride.
                const auto bytes = facts.pointerStride(pointerTypeOf[o[2]]);
                if (!bytes) {
                    lost[o[1]] = "a pointer step over a type without a size";
                    continue;
                }
                if (const auto v = facts.constant(o[3])) {
                    derived.constantBytes += *v * *bytes;
                } else {
                    derived.byteTerms.emplace_back(o[3], *bytes);
                }
            }
            if (chain || ptrChain) {
                if (!walkIndices(facts, derived, indices, why)) {
                    lost[o[1]] = why;
                    continue;
                }
            }
            pointers[o[1]] = derived;
            continue;
        }
        if (is(i, Op::OpFunctionParameter) && o.size() >= 2 && pointsIntoShared(o[0])) {
            const std::set<std::uint32_t>& given = argumentsOf[o[1]];
            const auto whole = given.empty() ? pointers.end() : pointers.find(*given.begin());
            if (given.size() == 1 && whole != pointers.end() &&
                whole->second.variable == whole->first) {
                pointers[o[1]] = whole->second;
            } else {
                lost[o[1]] = given.size() > 1 ? "a pointer parameter called with more than one "
                                                "pointer"
                                              : "a pointer parameter called with a part of a "
                                                "variable, or never called";
            }
            continue;
        }
        if (i.resultId() != 0 && pointsIntoShared(i.resultType())) {
            // Anything else that makes a shared pointer (OpSelect, OpPhi: a variable chosen at
            // run time) is one the pass does not follow; the accesses through it are said.
            lost[i.resultId()] = is(i, Op::OpSelect) || is(i, Op::OpPhi)
                                     ? "a pointer chosen at run time (" +
                                           std::string(is(i, Op::OpSelect) ? "OpSelect" : "OpPhi") +
                                           "), which the pass does not follow"
                                     : "a pointer the pass cannot follow";
        }
        for (const auto& [operand, kind] : accessedPointers(i)) {
            if (operand >= o.size()) {
                continue;
            }
            const std::uint32_t pointer = o[operand];
            const auto known = pointers.find(pointer);
            if (known == pointers.end()) {
                if (const auto reason = lost.find(pointer); reason != lost.end()) {
                    leaveOut(std::string(sharedAccessKindName(kind)) + " at " + placeAt(at) +
                             " left out: " + reason->second);
                }
                continue;
            }
            const PointerFacts& p = known->second;
            std::vector<Piece> pieces;
            constexpr std::size_t mostPieces = 1024;
            if (!splitIntoPieces(facts, p.type, 0, p, pieces, mostPieces) ||
                pieces.size() > mostPieces) {
                leaveOut(std::string(sharedAccessKindName(kind)) + " of '" +
                         facts.name(p.variable) + "' at " + placeAt(at) +
                         " left out: an element the pass cannot lay out, or one of more than " +
                         std::to_string(mostPieces) + " parts");
                continue;
            }
            const auto inWords = wordsOf(p);
            const bool whole = std::all_of(pieces.begin(), pieces.end(), [](const Piece& piece) {
                return piece.bytes % 4 == 0 && piece.size % 4 == 0;
            });
            // Elements of 8 or 16 bits: the offset in bytes, the lane's word what it falls in.
            const bool inBytes = !inWords || !whole;
            WordOffset offset;
            if (inBytes) {
                offset.constant = p.constantBytes;
                for (const auto& [index, bytes] : p.byteTerms) {
                    offset.terms.push_back({index, bytes});
                }
            } else {
                offset = *inWords;
            }
            for (const Piece& piece : pieces) {
                SharedSite site;
                site.id = scan.sites.size();
                site.instruction = at;
                site.function = function;
                site.kind = kind;
                site.variable = p.variable;
                site.variableName = facts.name(p.variable);
                site.bytes = piece.size;
                site.unitBytes = inBytes ? 1 : 4;
                // Naturally aligned, a part of less than a word lies in one word.
                site.words = std::max<std::uint32_t>(1, (piece.size + 3) / 4);
                site.offset = offset;
                site.offset.constant += inBytes ? piece.bytes : piece.bytes / 4;
                site.file = file;
                site.line = line;
                site.column = column;
                scan.sites.push_back(std::move(site));
            }
        }
    }
    return scan;
}

} // namespace tessel
