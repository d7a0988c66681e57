#pragma once

#include "platform/Gl.h"

#include <cstdint>

namespace tessel {

// Owns one query object, used to time GPU work.
class TimerQuery {
public:
    explicit TimerQuery(GLenum target);
    ~TimerQuery();
    TimerQuery(const TimerQuery&) = delete;
    TimerQuery& operator=(const TimerQuery&) = delete;
    TimerQuery(TimerQuery&& other) noexcept;
    TimerQuery& operator=(TimerQuery&& other) noexcept;

    void begin();
    void end();
    // Blocks until the GPU has finished the work between begin and end. Read as 64 bits: a
    // span of nanoseconds above 4.29 s does not wrap.
    std::uint64_t result() const;
    // Whether result() would return without waiting.
    bool available() const;
    GLuint name() const { return id; }
    GLenum target() const { return queryTarget; }

private:
    void release() noexcept;
    GLenum queryTarget;
    GLuint id = 0;
};

} // namespace tessel
