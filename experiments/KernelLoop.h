#pragma once

#include <cstdint>

namespace tessel {

// The shape of the kernels' loops, in one place: the builder writes the GLSL loop from these and
// the model follows the same numbers.

// The load loop of the N-body and custom kernels: each thread loads loopIterations times
// loadsPerIteration words (four accumulators, four loads each).
inline constexpr std::uint32_t loopIterations = 256;
inline constexpr std::uint32_t loadsPerIteration = 16;
inline constexpr std::uint32_t loopLoads = loopIterations * loadsPerIteration;
// Words the generalized and broadcast N-body kernels move on by from one load to the next.
inline constexpr std::uint32_t nBodyStep = 32;
// Pairs a reduction thread loads between two barriers.
inline constexpr std::uint32_t reductionPairs = 8;

} // namespace tessel
