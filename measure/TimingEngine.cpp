#include "measure/TimingEngine.h"

#include "experiments/Choices.h"

#include <cstdlib>
#include <vector>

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

TimingEngine::TimingEngine() : data(makeDataBuffer()), query(GL_TIME_ELAPSED) {}

float TimingEngine::timedDispatch(GLuint groups) {
    // Timings arrive as nanoseconds and are shown in milliseconds.
    constexpr double nanosecondsToMs = 1e-6;
    query.begin();
    // Both barriers lie inside the timed span and cost nothing on a GPU, where the previous
    // dispatch has finished already. A driver that defers work (llvmpipe) otherwise starts the
    // query after the dispatch has run, or ends it before, and reports only the cost of queuing
    // it.
    glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
    glDispatchCompute(groups, 1, 1);
    glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
    query.end();
    return static_cast<float>(static_cast<double>(query.result()) * nanosecondsToMs);
}

int TimingEngine::step(const ShaderProgram& kernel, const ShaderProgram* reference, GLuint groups,
                       int pairs, float budgetMs, const std::atomic<bool>* stop) {
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, data.name());
    for (const ShaderProgram* program : {&kernel, reference}) {
        if (program != nullptr && groups > 0 && warmed.insert(program).second) {
            glUseProgram(program->name());
            glDispatchCompute(groups, 1, 1);
            glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        }
    }
    std::vector<float> kernelMs;
    std::vector<float> referenceMs;
    float spentMs = 0.0f;
    int timed = 0;
    while (timed < pairs && (stop == nullptr || !*stop) &&
           (timed == 0 ||
            spentMs / static_cast<float>(timed) * static_cast<float>(timed + 1) <= budgetMs)) {
        const auto timeKernel = [&] {
            glUseProgram(kernel.name());
            kernelMs.push_back(timedDispatch(groups));
            spentMs += kernelMs.back();
        };
        const auto timeReference = [&] {
            glUseProgram(reference->name());
            referenceMs.push_back(timedDispatch(groups));
            spentMs += referenceMs.back();
        };
        if (reference != nullptr && referenceFirst) {
            timeReference();
            timeKernel();
        } else {
            timeKernel();
            if (reference != nullptr) {
                timeReference();
            }
        }
        referenceFirst = !referenceFirst;
        ++timed;
    }
    glUseProgram(0);
    timings.addStep(kernelMs, referenceMs);
    return timed;
}

} // namespace tessel
