#pragma once

namespace tessel {

// The access pattern the user has chosen, as the settings window's radio buttons leave it, and
// the bank architecture to judge it on. With no flag set the access is the generalized
// shared[baseIndex + stride * threadIdx] with the kernel set's parameters. Which words each lane
// reads comes from the selected kernel itself (KernelAccess); these flags record the choice.
class AccessPattern {
public:
    static bool& broadcast();
    static bool& linear();
    static bool& consecutive();
    // 16 (the default) or 32 banks of 4-byte words, with as many lanes to a warp.
    static int& bankCount();
    static bool isValidBankCount(int banks) { return banks == 16 || banks == 32; }
};

} // namespace tessel
