#pragma once

#include "experiments/KernelAccess.h"
#include "experiments/KernelBuilder.h"

#include <vector>

namespace tessel {

// Runs the recording variant of a kernel (the same file with RECORD_ADDRESSES defined) for one
// work group and reads back the word index of each lane's first load(s): what the kernel really
// reads, to hold the model's words against. Needs a current GL context; throws as the shader
// build does.
class AddressRecorder {
public:
    // The most lanes the kernels record.
    static constexpr int maxLanes = 32;

    // One entry per load the model knows for the kernel, each lanes long (lanes <= maxLanes);
    // a lane that recorded nothing is empty.
    static std::vector<std::vector<LaneWord>> record(const KernelBuilder& builder, Kernel kernel,
                                                     const KernelParameters& parameters, int lanes);
    // The same with the recording variant built already (KernelVariant::Recording).
    static std::vector<std::vector<LaneWord>> record(Kernel kernel, const ShaderProgram& variant,
                                                     int lanes);
};

} // namespace tessel
