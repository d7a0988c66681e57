#pragma once

#include <array>

namespace tessel {

// The six compute kernels' files in the shader folder, in their fixed slots.
inline constexpr std::array<const char*, 6> kernelFiles = {
    "computeReduceLinearAddressing.glsl", "computeReduceConsecutiveElements.glsl",
    "computeNBodyDynamic.glsl",           "computeNBodyBroadcast.glsl",
    "computeNBodyBufferDynamic.glsl",     "computeNBodyBufferBroadcast.glsl"};

} // namespace tessel
