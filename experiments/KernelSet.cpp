#include "experiments/KernelSet.h"

#include "experiments/KernelFiles.h"

#include <algorithm>
#include <cctype>

namespace tessel {

const std::array<const char*, KernelSet::slotCount> KernelSet::files = kernelFiles;

std::int32_t& KernelSet::baseIndex() {
    static std::int32_t value = 0;
    return value;
}

std::int32_t& KernelSet::stride() {
    static std::int32_t value = 1;
    return value;
}

std::string& KernelSet::sharedMemorySize() {
    static std::string value = "4096";
    return value;
}

std::string& KernelSet::localSize() {
    static std::string value = "64";
    return value;
}

void KernelSet::setSharedMemorySize(std::string text) {
    sharedMemorySize() = std::move(text);
}

void KernelSet::setLocalSize(std::string text) {
    localSize() = std::move(text);
}

void KernelSet::setSelected(std::int32_t slot) {
    if (isValidSlot(slot)) {
        selectedSlot = slot;
    }
}

std::int64_t decimalValue(const std::string& text) {
    constexpr std::int64_t saturation = 1'000'000'000;
    std::int64_t value = 0;
    for (const char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            break;
        }
        value = std::min(value * 10 + (c - '0'), saturation);
    }
    return value;
}

std::string compiledSizeText(const std::string& text) {
    return std::to_string(decimalValue(text));
}

std::int32_t KernelSet::workGroupCount() {
    const std::int64_t local = decimalValue(localSize());
    if (local <= 0) {
        return 0;
    }
    return static_cast<std::int32_t>(decimalValue(sharedMemorySize()) / local);
}

KernelParameters KernelSet::parameters() {
    KernelParameters p;
    p.baseIndex = baseIndex();
    p.stride = stride();
    p.sharedSize = static_cast<std::uint32_t>(decimalValue(sharedMemorySize()));
    p.localSize = static_cast<std::uint32_t>(decimalValue(localSize()));
    return p;
}

std::unique_ptr<ShaderProgram> KernelSet::buildProgram(int slot, const KernelParameters& parameters,
                                                       const DefineMap& extraDefines) {
    auto program = std::make_unique<ShaderProgram>();
    program->define("BASE_INDEX", std::to_string(parameters.baseIndex));
    program->define("STRIDE", std::to_string(parameters.stride));
    program->define("SHARED_MEM_SIZE", std::to_string(parameters.sharedSize));
    program->define("LOCAL_SIZE", std::to_string(parameters.localSize));
    for (const auto& [name, value] : extraDefines) {
        program->define(name, value);
    }
    program->addShaderFile(GL_COMPUTE_SHADER, files.at(static_cast<std::size_t>(slot)));
    program->link();
    return program;
}

void KernelSet::rebuild() {
    for (auto& slot : slots) {
        slot = std::make_unique<ShaderProgram>();
    }
    for (auto& slot : slots) {
        slot->define("BASE_INDEX", std::to_string(baseIndex()));
        slot->define("STRIDE", std::to_string(stride()));
        slot->define("SHARED_MEM_SIZE", compiledSizeText(sharedMemorySize()));
        slot->define("LOCAL_SIZE", compiledSizeText(localSize()));
    }
    for (std::size_t i = 0; i < slots.size(); ++i) {
        slots[i]->addShaderFile(GL_COMPUTE_SHADER, files[i]);
        slots[i]->link();
    }
    const std::string shared = compiledSizeText(sharedMemorySize());
    const std::string local = compiledSizeText(localSize());
    if (!references[0] || shared != referenceShared || local != referenceLocal) {
        KernelParameters p = parameters();
        p.baseIndex = 0;
        p.stride = 1;
        for (std::size_t i = 0; i < references.size(); ++i) {
            references[i] = buildProgram(static_cast<int>(2 * i), p);
        }
        referenceShared = shared;
        referenceLocal = local;
    }
}

bool KernelSet::isOwnReference(int slot, std::int32_t baseIndex, std::int32_t stride) {
    return slot == 0 || ((slot == 2 || slot == 4) && baseIndex == 0 && stride == 1);
}

ShaderProgram& KernelSet::reference(int slot) {
    return *references.at(static_cast<std::size_t>(referenceSlot(slot) / 2));
}

} // namespace tessel
