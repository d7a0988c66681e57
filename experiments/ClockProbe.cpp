#include "experiments/ClockProbe.h"

#include "platform/GpuBuffer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace tessel {
bool ClockProbe::available() {
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const auto* name =
            reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (name != nullptr && std::strcmp(name, "GL_ARB_shader_clock") == 0) {
            return true;
        }
    }
    return false;
}

std::optional<double> ClockProbe::measure(Kernel kernel, const KernelParameters& p,
                                          GLuint dataBuffer, GLuint groups) {
    if (!appliesTo(kernel) || groups == 0) {
        return std::nullopt;
    }
    const std::shared_ptr<ShaderProgram> variant = cache.program({kernel, p, KernelVariant::Clock});
    // The first run also makes the variant's machine code on some drivers: it is not counted.
    std::vector<double> perLoad;
    for (int run = 0; run <= runs; ++run) {
        std::array<GLuint, 3> cycles{};
        const GpuBuffer cycleBuffer(GL_SHADER_STORAGE_BUFFER,
                                    static_cast<std::int32_t>(sizeof cycles), cycles.data(), 0);
        glUseProgram(variant->name());
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, dataBuffer);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, cycleBuffer.name());
        // Work group 0 alone: its lane 0 is what is measured, and the other groups would only
        // add work outside the timed spans.
        glDispatchCompute(1, 1, 1);
        glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
        glBindBuffer(GL_SHADER_STORAGE_BUFFER, cycleBuffer.name());
        glGetBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, sizeof cycles, cycles.data());
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, 0);
        if (run > 0 && cycles[2] != 0) {
            perLoad.push_back((static_cast<double>(cycles[1]) * 4294967296.0 + cycles[0]) /
                              cycles[2]);
        }
    }
    if (perLoad.empty()) {
        return std::nullopt;
    }
    std::nth_element(perLoad.begin(), perLoad.begin() + static_cast<long>(perLoad.size() / 2),
                     perLoad.end());
    return perLoad[perLoad.size() / 2];
}

} // namespace tessel
