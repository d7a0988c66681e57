#include "app/TimedDispatch.h"

namespace tessel {

float timedDispatchMs(TimerQuery& query, GLuint groups) {
    // Timings arrive as nanoseconds and are shown in milliseconds.
    constexpr float nanosecondsToMs = 1e-6f;
    query.begin();
    // Both barriers lie inside the timed span and cost nothing on a GPU, where the previous
    // dispatch has finished already. A driver that defers work (llvmpipe) otherwise starts the
    // query after the dispatch has run, or ends it before, and reports only the cost of queuing
    // it.
    glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
    glDispatchCompute(groups, 1, 1);
    glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
    query.end();
    return static_cast<float>(query.result()) * nanosecondsToMs;
}

} // namespace tessel
