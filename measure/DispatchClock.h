#pragma once

#include <cstddef>
#include <cstdint>

namespace tessel {

// Where the timing engine's dispatches go: a ring of GPU timer queries in the program, a script
// in tests. Every timed dispatch is made in a slot, whose result is read later, so the CPU does
// not wait for the GPU between dispatches.
class DispatchClock {
public:
    // A program as the driver names it.
    using Program = std::uint32_t;

    virtual ~DispatchClock() = default;
    // How many timed dispatches may await their results at once.
    virtual std::size_t slots() const = 0;
    // One dispatch of the program, not timed.
    virtual void warmUp(Program program, std::uint32_t groups) = 0;
    // One dispatch of the program, timed in the slot; a slot's earlier result must have been read.
    virtual void start(std::size_t slot, Program program, std::uint32_t groups) = 0;
    // Whether the slot's result can be read without waiting.
    virtual bool ready(std::size_t slot) = 0;
    // The slot's dispatch time in milliseconds; waits for the GPU when not ready.
    virtual double readMs(std::size_t slot) = 0;
};

} // namespace tessel
