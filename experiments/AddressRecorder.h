#pragma once

#include "experiments/Choices.h"
#include "experiments/KernelAccess.h"
#include "experiments/KernelBuilder.h"

#include <vector>

namespace tessel {

// Runs the recording variant of a kernel (KernelVariant::Recording) for one work group and reads
// back the word index of every load of each of its lanes, in order, every wave's: what the kernel
// really reads, to hold the model's words against. Needs a current GL context; throws as the shader
// build does.
class AddressRecorder {
public:
    // The most lanes the kernels record: every lane of the largest work group.
    static constexpr int maxLanes = static_cast<int>(maxLocalSize);

    // Lane i's words in the order it read them, for lanes 0..lanes-1 (lanes <= maxLanes). A lane
    // that loaded more than the recording holds gets one word more than it holds, never a word
    // of the model: the comparison then fails.
    static std::vector<std::vector<std::uint32_t>> record(const KernelBuilder& builder,
                                                          Kernel kernel,
                                                          const KernelParameters& parameters,
                                                          int lanes);
    // The same with the recording variant built already.
    static std::vector<std::vector<std::uint32_t>> record(const ShaderProgram& variant, int lanes);
};

} // namespace tessel
