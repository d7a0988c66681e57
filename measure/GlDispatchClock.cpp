#include "measure/GlDispatchClock.h"

#include "experiments/Choices.h"

#include <cstdlib>

namespace tessel {
namespace {

// As many floats as the largest shared size: the kernels index it modulo the shared size, which
// may change after the start. Never seeded, so every run reads the same values, which are
// non-negative: the kernels never write to the buffer.
std::vector<float> randomData() {
    std::vector<float> values(static_cast<std::size_t>(maxSharedSize));
    for (float& value : values) {
        value = static_cast<float>(std::rand());
    }
    return values;
}

GpuBuffer makeDataBuffer() {
    const std::vector<float> values = randomData();
    return GpuBuffer(GL_SHADER_STORAGE_BUFFER,
                     static_cast<std::int32_t>(values.size() * sizeof(float)), values.data(), 0);
}

} // namespace

GlDispatchClock::GlDispatchClock(std::size_t slotCount) : data(makeDataBuffer()) {
    queries.reserve(slotCount);
    for (std::size_t i = 0; i < slotCount; ++i) {
        queries.emplace_back(GL_TIME_ELAPSED);
    }
}

void GlDispatchClock::warmUp(Program program, std::uint32_t groups) {
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, data.name());
    glUseProgram(program);
    glDispatchCompute(groups, 1, 1);
    glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
    glUseProgram(0);
    glFlush();
}

void GlDispatchClock::start(std::size_t slot, Program program, std::uint32_t groups) {
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, data.name());
    glUseProgram(program);
    TimerQuery& query = queries.at(slot);
    query.begin();
    // Both barriers lie inside the timed span and cost nothing on a GPU, where the previous
    // dispatch has finished already. A driver that defers work (llvmpipe) otherwise starts the
    // query after the dispatch has run, or ends it before, and reports only the cost of queuing
    // it.
    glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
    glDispatchCompute(groups, 1, 1);
    glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
    query.end();
    glUseProgram(0);
    // Sent at once: the result comes without a later flush, and llvmpipe was seen to crash in a
    // dispatch that followed several unflushed ones.
    glFlush();
}

bool GlDispatchClock::ready(std::size_t slot) {
    return queries.at(slot).available();
}

double GlDispatchClock::readMs(std::size_t slot) {
    // Timings arrive as nanoseconds and are shown in milliseconds.
    constexpr double nanosecondsToMs = 1e-6;
    return static_cast<double>(queries.at(slot).result()) * nanosecondsToMs;
}

} // namespace tessel
