#pragma once

#include <array>

namespace tessel {

// The six compute kernels' files, in their fixed slots.
inline constexpr std::array<const char*, 6> kernelFiles = {
    "shader/computeReduceLinearAddressing.glsl", "shader/computeReduceConsecutiveElements.glsl",
    "shader/computeNBodyDynamic.glsl",           "shader/computeNBodyBroadcast.glsl",
    "shader/computeNBodyBufferDynamic.glsl",     "shader/computeNBodyBufferBroadcast.glsl"};

} // namespace tessel
