#pragma once

#include "experiments/KernelAccess.h"
#include "shaders/ShaderFolder.h"
#include "shaders/ShaderProgram.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessel {

// The six compute programs that can be timed, in fixed slots, and the parameters compiled into
// all of them. The parameters are program-wide: the settings window edits them in place.
class KernelSet {
public:
    static constexpr int slotCount = 6;
    // File names in the shader folder.
    static const std::array<const char*, slotCount> files;
    // Shared: at base 0 and stride 1 a kernel is also its slot's reference.
    using Programs = std::array<std::shared_ptr<ShaderProgram>, slotCount>;

    // Reads the kernels from the shader folder given.
    explicit KernelSet(std::string shaderFolder = checkoutShaderFolder)
        : folder(std::move(shaderFolder)) {}

    // Builds all six programs anew with the current parameters; the selection stays. The
    // conflict-free references are built anew only when a size changed, since they do not
    // depend on the base index or the stride.
    void rebuild();
    // The conflict-free twin of a slot at the same sizes: linear addressing for the reductions,
    // the generalized kernel with base 0 and stride 1 for the N-body kernels (shared or buffer).
    static int referenceSlot(int slot) { return slot < 2 ? 0 : slot < 4 ? 2 : 4; }
    // Whether the slot with these parameters is its own reference.
    static bool isOwnReference(int slot, std::int32_t baseIndex, std::int32_t stride);
    // The reference program for a slot; valid after rebuild().
    ShaderProgram& reference(int slot);
    Programs& programs() { return slots; }
    // Written by the settings window's radio buttons, which only ever write valid slots.
    std::int32_t& selected() { return selectedSlot; }
    std::int32_t selected() const { return selectedSlot; }
    // A slot outside 0..5 is refused and the selection stays as it was.
    void setSelected(std::int32_t slot);
    // Whether rebuilds hand all compiles to the driver at once (GL_KHR_parallel_shader_compile)
    // or build one program after the other; tests force either.
    static bool buildsInParallel();
    static std::optional<bool>& parallelBuildOverride();
    static bool isValidSlot(std::int32_t slot) { return slot >= 0 && slot < slotCount; }
    std::int32_t& repetitions() { return timedDispatches; }

    // Builds one slot's program with the given parameters and any further defines (a variant
    // of the timed kernel); throws as the shader build does.
    static std::unique_ptr<ShaderProgram>
    buildProgram(int slot, const KernelParameters& parameters, const DefineMap& extraDefines = {},
                 const std::string& shaderFolder = checkoutShaderFolder);
    // One program a build asks for.
    struct ProgramRequest {
        int slot;
        KernelParameters parameters;
        DefineMap extraDefines;
        std::string shaderFolder = checkoutShaderFolder;
    };
    // Builds all requested programs in one batch, side by side where the driver can; the
    // first failing request in order is reported.
    static std::vector<std::unique_ptr<ShaderProgram>>
    buildPrograms(const std::vector<ProgramRequest>& requests);
    // The current parameters as numbers; the size texts are read as validation leaves them.
    static KernelParameters parameters();

    static std::int32_t& baseIndex();
    static std::int32_t& stride();
    static std::string& sharedMemorySize();
    static std::string& localSize();
    static void setSharedMemorySize(std::string text);
    static void setLocalSize(std::string text);
    // Cuts both size texts at their first non-digit, replaces empty or zero by 16 and clamps
    // to 4096 and 1024.
    static void validateSizes();
    // Shared-memory size divided by local size, remainder dropped; 0 when the local size is
    // larger.
    static std::int32_t workGroupCount();

private:
    std::string folder;
    Programs slots;
    // The references of slots 0, 2 and 4, and the size texts they were built with.
    std::array<std::shared_ptr<ShaderProgram>, 3> references;
    std::string referenceShared;
    std::string referenceLocal;
    std::int32_t timedDispatches = 5;
    std::int32_t selectedSlot = 2;
};

// What the user should be told when validation changed a typed size, e.g. "at most 1024" or
// "not a number: 16"; empty when the typed text stands. typed is the field's text as confirmed
// (NULs after it are ignored), committed what validation left, limit 4096 or 1024.
std::string sizeCorrectionNote(const std::string& typed, const std::string& committed,
                               std::int64_t limit);

// The decimal value of a text of digits, saturated far above any valid size so that long
// texts cannot overflow.
std::int64_t decimalValue(const std::string& text);

// A size as it is compiled in: its decimal digits without leading zeros, since GLSL would read a
// literal with a leading zero as octal.
std::string compiledSizeText(const std::string& text);

} // namespace tessel
