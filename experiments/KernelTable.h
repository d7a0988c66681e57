#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessel {

// The experiments of the settings window, in its order.
enum class Experiment : std::int32_t {
    ReduceOperation = 0,
    NBodyProblem = 1,
    BufferOnly = 2,
    CustomAccess = 3,
};

// The kernels, numbered by the slots they have always had: the settings file keeps them.
enum class Kernel : std::int32_t {
    ReduceLinear = 0,
    ReduceConsecutive = 1,
    NBodyGeneralized = 2,
    NBodyBroadcast = 3,
    BufferGeneralized = 4,
    BufferBroadcast = 5,
    CustomShared = 6,
    CustomBuffer = 7,
};

// Which of the user's values reach a kernel's loads.
enum class KernelInputs {
    None,
    // The base index and the stride.
    BaseAndStride,
    // The typed index expression, which may name the base, the stride and the width.
    Expression,
};

// Everything the program knows of one kernel. Adding a kernel is one entry here, one GLSL file
// and its tests.
struct KernelInfo {
    Kernel kernel;
    // In the shader folder.
    const char* file;
    // On the command line and in the exports: the file name without its extension.
    const char* name;
    // In the window and the window's exports.
    const char* pattern;
    Experiment experiment;
    // The conflict-free twin it is timed against, built at the same sizes with base 0 and
    // stride 1.
    Kernel reference;
    KernelInputs inputs;
    // Shared-memory load instructions the model follows.
    int loads;
    // False for the kernels that read the same words from a storage buffer.
    bool readsShared;
    // Whether it has a shader-clock variant.
    bool clocked;
};

// Every kernel's file, in the table's order.
std::vector<std::string> kernelFileNames();

inline constexpr std::array<KernelInfo, 8> kernelTable = {{
    {Kernel::ReduceLinear, "computeReduceLinearAddressing.glsl", "computeReduceLinearAddressing",
     "reduce operation: linear addressing", Experiment::ReduceOperation, Kernel::ReduceLinear,
     KernelInputs::None, 2, true, false},
    {Kernel::ReduceConsecutive, "computeReduceConsecutiveElements.glsl",
     "computeReduceConsecutiveElements", "reduce operation: two consecutive elements",
     Experiment::ReduceOperation, Kernel::ReduceLinear, KernelInputs::None, 2, true, false},
    {Kernel::NBodyGeneralized, "computeNBodyDynamic.glsl", "computeNBodyDynamic",
     "N-Body Problem: Generalized", Experiment::NBodyProblem, Kernel::NBodyGeneralized,
     KernelInputs::BaseAndStride, 1, true, true},
    {Kernel::NBodyBroadcast, "computeNBodyBroadcast.glsl", "computeNBodyBroadcast",
     "N-Body Problem: Broadcast", Experiment::NBodyProblem, Kernel::NBodyGeneralized,
     KernelInputs::None, 1, true, true},
    {Kernel::BufferGeneralized, "computeNBodyBufferDynamic.glsl", "computeNBodyBufferDynamic",
     "Buffer only: Generalized", Experiment::BufferOnly, Kernel::BufferGeneralized,
     KernelInputs::BaseAndStride, 1, false, true},
    {Kernel::BufferBroadcast, "computeNBodyBufferBroadcast.glsl", "computeNBodyBufferBroadcast",
     "Buffer only: Broadcast", Experiment::BufferOnly, Kernel::BufferGeneralized,
     KernelInputs::None, 1, false, true},
    {Kernel::CustomShared, "computeCustomAccess.glsl", "computeCustomAccess",
     "Custom access: shared memory", Experiment::CustomAccess, Kernel::CustomShared,
     KernelInputs::Expression, 1, true, true},
    {Kernel::CustomBuffer, "computeCustomAccessBuffer.glsl", "computeCustomAccessBuffer",
     "Custom access: storage buffer", Experiment::CustomAccess, Kernel::CustomBuffer,
     KernelInputs::Expression, 1, false, true},
}};

const KernelInfo& kernelInfo(Kernel kernel);
// The kernel of a slot number (as the settings file keeps it), nothing outside the table.
std::optional<Kernel> kernelOfSlot(std::int64_t slot);
std::int32_t slotOf(Kernel kernel);
// The kernel of a command-line name, nothing for an unknown one.
std::optional<Kernel> kernelNamed(const std::string& name);

} // namespace tessel
