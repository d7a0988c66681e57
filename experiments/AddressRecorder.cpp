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
    // Laid out for the program's work group, as it was built.
    const auto localSize =
        static_cast<std::uint32_t>(std::stoul(program.defines().at("LOCAL_SIZE")));
    const RecordLayout recordLayout = recordLayoutFor(localSize);
    std::vector<std::uint32_t> recorded(recordLayout.words(), 0u);
    const GpuBuffer recordBuffer(GL_SHADER_STORAGE_BUFFER,
                                 static_cast<std::int32_t>(recorded.size() * sizeof(std::uint32_t)),
                                 recorded.data(), 0);
    glUseProgram(program.name());
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, dataBuffer.name());
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, recordLayout.binding, recordBuffer.name());
    // Only work group 0 records.
    glDispatchCompute(1, 1, 1);
    glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, recordBuffer.name());
    glGetBufferSubData(GL_SHADER_STORAGE_BUFFER, 0,
                       static_cast<GLsizeiptr>(recorded.size() * sizeof(std::uint32_t)),
                       recorded.data());
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, recordLayout.binding, 0);
    glUseProgram(0);

    // Lanes past the work group record nothing.
    std::vector<std::vector<std::uint32_t>> words = readRecords(recorded, recordLayout, lanes);
    words.resize(static_cast<std::size_t>(lanes));
    return words;
}

} // namespace tessel
