#include "spirv/CallPathCounting.h"

namespace tessel::instrument {

void planCallPaths(InstrumentContext& c) {
    for (const CallSite& call : c.paths.calls()) {
        if (call.step == 0) {
            continue;
        }
        Code& before = c.patches.before[call.instruction];
        const std::uint32_t saved = c.emitTo(before, Op::OpLoad, c.uint, {c.callPath});
        before.push_back(make(
            Op::OpStore,
            {c.callPath, c.emitTo(before, Op::OpIAdd, c.uint,
                                  {saved, c.constant(static_cast<std::uint32_t>(call.step))})}));
        c.patches.before[call.instruction + 1].push_back(make(Op::OpStore, {c.callPath, saved}));
    }
}

} // namespace tessel::instrument
