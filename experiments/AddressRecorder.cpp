#include "experiments/AddressRecorder.h"

#include "experiments/Choices.h"
#include "platform/GpuBuffer.h"

#include <algorithm>

namespace tessel {
namespace {

// The data buffer the kernels read, as large as the largest shared size; every value is
// non-negative so the kernels never write to it.
constexpr auto dataWords = static_cast<std::size_t>(maxSharedSize);

} // namespace

std::vector<std::vector<std::uint32_t>> AddressRecorder::record(const KernelBuilder& builder,
                                                                Kernel kernel,
                                                                const KernelParameters& parameters,
                                                                int lanes) {
    const auto program = builder.build({kernel, parameters, KernelVariant::Recording});
    return record(*program, lanes);
}

std::vector<std::vector<std::uint32_t>> AddressRecorder::record(const ShaderProgram& program,
                                                                int lanes) {
    lanes = std::clamp(lanes, 0, maxLanes);
    const std::vector<float> data(dataWords, 1.0f);
    const GpuBuffer dataBuffer(GL_SHADER_STORAGE_BUFFER,
                               static_cast<std::int32_t>(data.size() * sizeof(float)), data.data(),
                               0);
    // Counts first, then each lane's words.
    const std::size_t capacity = recordCapacity;
    std::vector<std::uint32_t> recorded(maxLanes + maxLanes * capacity, 0u);
    const GpuBuffer recordBuffer(GL_SHADER_STORAGE_BUFFER,
                                 static_cast<std::int32_t>(recorded.size() * sizeof(std::uint32_t)),
                                 recorded.data(), 0);
    glUseProgram(program.name());
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, dataBuffer.name());
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, recordBuffer.name());
    // Only work group 0 records.
    glDispatchCompute(1, 1, 1);
    glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, recordBuffer.name());
    glGetBufferSubData(GL_SHADER_STORAGE_BUFFER, 0,
                       static_cast<GLsizeiptr>(recorded.size() * sizeof(std::uint32_t)),
                       recorded.data());
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, 0);
    glUseProgram(0);

    std::vector<std::vector<std::uint32_t>> words(static_cast<std::size_t>(lanes));
    for (std::size_t lane = 0; lane < words.size(); ++lane) {
        const std::size_t count = recorded[lane];
        const auto first = recorded.begin() + static_cast<long>(maxLanes + lane * capacity);
        words[lane].assign(first, first + static_cast<long>(std::min(count, capacity)));
        if (count > capacity) {
            // More than it holds: a word no shared array has.
            words[lane].push_back(0xFFFFFFFFu);
        }
    }
    return words;
}

} // namespace tessel
