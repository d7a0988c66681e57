#include "experiments/AddressRecorder.h"

#include "experiments/Choices.h"
#include "platform/GpuBuffer.h"

#include <algorithm>

namespace tessel {
namespace {

constexpr std::uint32_t nothingRecorded = 0xFFFFFFFFu;
// The data buffer the kernels read, as large as the largest shared size; every value is
// non-negative so the kernels never write to it.
constexpr auto dataWords = static_cast<std::size_t>(maxSharedSize);

} // namespace

std::vector<std::vector<LaneWord>> AddressRecorder::record(const KernelBuilder& builder,
                                                           Kernel kernel,
                                                           const KernelParameters& parameters,
                                                           int lanes) {
    const auto program = builder.build({kernel, parameters, KernelVariant::Recording});
    return record(kernel, *program, lanes);
}

std::vector<std::vector<LaneWord>>
AddressRecorder::record(Kernel kernel, const ShaderProgram& program, int lanes) {
    lanes = std::clamp(lanes, 0, maxLanes);
    const std::vector<float> data(dataWords, 1.0f);
    const GpuBuffer dataBuffer(GL_SHADER_STORAGE_BUFFER,
                               static_cast<std::int32_t>(data.size() * sizeof(float)), data.data(),
                               0);
    std::vector<std::uint32_t> recorded(2 * maxLanes, nothingRecorded);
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

    const auto loads = static_cast<std::size_t>(kernelInfo(kernel).loads);
    std::vector<std::vector<LaneWord>> words(
        loads, std::vector<LaneWord>(static_cast<std::size_t>(lanes)));
    for (std::size_t load = 0; load < loads; ++load) {
        for (std::size_t lane = 0; lane < static_cast<std::size_t>(lanes); ++lane) {
            const std::uint32_t value = recorded[2 * lane + load];
            if (value != nothingRecorded) {
                words[load][lane] = value;
            }
        }
    }
    return words;
}

} // namespace tessel
