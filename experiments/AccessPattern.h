#pragma once

#include "app/RunStatistics.h"
#include "gui/Color.h"
#include "platform/SizeSource.h"

#include <cstdint>

namespace tessel {

// Decides which of the 16 banks each of the 16 pictured threads touches, links the nodes,
// points the edges and colours the banks. With no flag set the access is the generalized
// shared[baseIndex + stride * threadIdx] with the kernel set's parameters.
class AccessPattern {
public:
    static bool& broadcast();
    static bool& linear();
    static bool& consecutive();

    // Starts a new timing series, then relinks, recolours and moves the edges.
    static void update(RunStatistics& statistics, const SizeSource& size);
    static void relink();
    static void colorBanks();

    // The bank the flags and parameters give thread i.
    static int bankOfThread(std::int32_t thread);
    // The low four bits of thread * stride + baseIndex taken as 32-bit two's complement, the
    // wrapped index the kernels really touch: for a non-negative index without overflow that is
    // its remainder by 16.
    static int generalizedBank(std::int32_t thread, std::int32_t stride, std::int32_t baseIndex);
    // The heat palette interpolated at f, 0 <= f < 1.
    static Rgba paletteValue(float f);
};

} // namespace tessel
