#pragma once

#include "measure/TimingSeries.h"
#include "platform/GpuBuffer.h"
#include "platform/TimerQuery.h"
#include "shaders/ShaderProgram.h"

#include <atomic>
#include <set>

namespace tessel {

// The one place that times dispatches, for the window and the sweep alike. It owns the data
// buffer the kernels read, the timer query and the order of the dispatches: a kernel and its
// reference are timed alike, as single dispatches side by side, the kernel first in one pair
// and the reference first in the next, so that drift and load touch both the same. The series
// it fills holds the samples and the estimates made of them. Needs a current GL context.
class TimingEngine {
public:
    TimingEngine();

    GLuint dataBuffer() const { return data.name(); }
    TimingSeries& series() { return timings; }
    const TimingSeries& series() const { return timings; }

    // One measuring step: up to `pairs` pairs, each a single timed dispatch of the kernel and,
    // unless reference is null (a kernel that is its own reference), one of the reference. After
    // the first pair another is timed only while the step's projected GPU time stays within
    // budgetMs, so a slow kernel is timed once a step. Stops early when stop becomes true.
    // Returns the pairs timed.
    int step(const ShaderProgram& kernel, const ShaderProgram* reference, GLuint groups, int pairs,
             float budgetMs, const std::atomic<bool>* stop = nullptr);
    // Some drivers (llvmpipe) make a program's machine code at its first dispatch: every program
    // runs once untimed before its first timed dispatch. After a build the new programs are new
    // to the engine; this forgets the ones it has run.
    void forgetWarmUps() { warmed.clear(); }
    bool isWarm(const ShaderProgram& program) const { return warmed.count(&program) != 0; }

private:
    // One dispatch of the bound program inside the time-elapsed query, in milliseconds;
    // reading the result blocks until the GPU has finished.
    float timedDispatch(GLuint groups);

    GpuBuffer data;
    TimerQuery query;
    TimingSeries timings;
    // Which side leads the next pair.
    bool referenceFirst = false;
    std::set<const ShaderProgram*> warmed;
};

} // namespace tessel
