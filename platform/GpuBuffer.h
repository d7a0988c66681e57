#pragma once

#include "platform/Gl.h"

#include <cstdint>

namespace tessel {

// Owns one buffer object with immutable storage; it stays bound to its target after creation.
class GpuBuffer {
public:
    GpuBuffer(GLenum target, std::int32_t size, const void* data, GLbitfield flags);
    ~GpuBuffer();
    GpuBuffer(const GpuBuffer&) = delete;
    GpuBuffer& operator=(const GpuBuffer&) = delete;
    GpuBuffer(GpuBuffer&& other) noexcept;
    GpuBuffer& operator=(GpuBuffer&& other) noexcept;

    GLuint name() const { return id; }
    GLenum target() const { return bufferTarget; }
    std::int32_t size() const { return bytes; }
    GLbitfield flags() const { return storageFlags; }

private:
    void release() noexcept;
    GLuint id = 0;
    GLenum bufferTarget;
    std::int32_t bytes;
    GLbitfield storageFlags;
};

} // namespace tessel
