#pragma once

#include "experiments/KernelAccess.h"
#include "shaders/ShaderFolder.h"
#include "shaders/ShaderProgram.h"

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
    static std::vector<std::vector<LaneWord>>
    record(Kernel kernel, const KernelParameters& parameters, int lanes,
           const std::string& shaderFolder = checkoutShaderFolder);
    // The same with the recording variant built already (defines RECORD_ADDRESSES).
    static std::vector<std::vector<LaneWord>> record(Kernel kernel, const ShaderProgram& variant,
                                                     int lanes);
    static DefineMap variantDefines() { return {{"RECORD_ADDRESSES", "1"}}; }
};

} // namespace tessel
