#include "platform/GpuBuffer.h"

#include "platform/Diagnostics.h"

#include <utility>

namespace tessel {

GpuBuffer::GpuBuffer(GLenum target, std::int32_t size, const void* data, GLbitfield flags)
    : bufferTarget(target), bytes(size), storageFlags(flags) {
    glGenBuffers(1, &id);
    try {
        glBindBuffer(bufferTarget, id);
        glBufferStorage(bufferTarget, bytes, data, storageFlags);
    } catch (...) {
        release();
        throw;
    }
}

GpuBuffer::~GpuBuffer() {
    release();
}

GpuBuffer::GpuBuffer(GpuBuffer&& other) noexcept
    : id(std::exchange(other.id, 0)), bufferTarget(other.bufferTarget), bytes(other.bytes),
      storageFlags(other.storageFlags) {}

GpuBuffer& GpuBuffer::operator=(GpuBuffer&& other) noexcept {
    if (this != &other) {
        release();
        id = std::exchange(other.id, 0);
        bufferTarget = other.bufferTarget;
        bytes = other.bytes;
        storageFlags = other.storageFlags;
    }
    return *this;
}

void GpuBuffer::release() noexcept {
    if (id != 0) {
        GlRaiseSuspension suspension;
        glDeleteBuffers(1, &id);
        id = 0;
    }
}

} // namespace tessel
