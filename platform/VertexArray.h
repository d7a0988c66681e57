#pragma once

#include "platform/Gl.h"

namespace tessel {

// Owns one vertex array object. Moves leave 0 behind; a name of 0 is never deleted.
class VertexArray {
public:
    VertexArray();
    ~VertexArray();
    VertexArray(const VertexArray&) = delete;
    VertexArray& operator=(const VertexArray&) = delete;
    VertexArray(VertexArray&& other) noexcept;
    VertexArray& operator=(VertexArray&& other) noexcept;

    // Integer component types stay integers in the shader, doubles stay doubles, everything else
    // is a float format without normalisation. Leaves no vertex array bound.
    VertexArray& setAttributeFormat(GLuint binding, GLuint attribute, GLenum type, GLuint count,
                                    GLuint offset);
    void bind() const;
    GLuint name() const { return id; }

private:
    void release() noexcept;
    GLuint id = 0;
};

} // namespace tessel
