#pragma once

#include "measure/DispatchClock.h"
#include "platform/GpuBuffer.h"
#include "platform/TimerQuery.h"

#include <vector>

namespace tessel {

// Timed dispatches on the GPU: a ring of time-elapsed queries, and the data buffer every kernel
// reads. Needs a current GL context.
class GlDispatchClock final : public DispatchClock {
public:
    explicit GlDispatchClock(std::size_t slotCount = 16);

    GLuint dataBuffer() const { return data.name(); }
    std::size_t slots() const override { return queries.size(); }
    // Uses nothing of the clock but the data buffer's name: a context thread of the share group
    // may call it while this thread times.
    void warmUp(Program program, std::uint32_t groups) override;
    void start(std::size_t slot, Program program, std::uint32_t groups) override;
    bool ready(std::size_t slot) override;
    double readMs(std::size_t slot) override;

private:
    GpuBuffer data;
    std::vector<TimerQuery> queries;
};

} // namespace tessel
