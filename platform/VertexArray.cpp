#include "platform/VertexArray.h"

#include "platform/Diagnostics.h"

#include <utility>

namespace tessel {

VertexArray::VertexArray() {
    glGenVertexArrays(1, &id);
}

VertexArray::~VertexArray() {
    release();
}

VertexArray::VertexArray(VertexArray&& other) noexcept : id(std::exchange(other.id, 0)) {}

VertexArray& VertexArray::operator=(VertexArray&& other) noexcept {
    if (this != &other) {
        release();
        id = std::exchange(other.id, 0);
    }
    return *this;
}

void VertexArray::release() noexcept {
    if (id != 0) {
        GlRaiseSuspension suspension;
        glDeleteVertexArrays(1, &id);
        id = 0;
    }
}

VertexArray& VertexArray::setAttributeFormat(GLuint binding, GLuint attribute, GLenum type,
                                             GLuint count, GLuint offset) {
    glBindVertexArray(id);
    glEnableVertexAttribArray(attribute);
    const auto components = static_cast<GLint>(count);
    switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE:
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
    case GL_INT:
    case GL_UNSIGNED_INT:
        glVertexAttribIFormat(attribute, components, type, offset);
        break;
    case GL_DOUBLE:
        glVertexAttribLFormat(attribute, components, type, offset);
        break;
    default:
        glVertexAttribFormat(attribute, components, type, GL_FALSE, offset);
        break;
    }
    glVertexAttribBinding(attribute, binding);
    glBindVertexArray(0);
    return *this;
}

void VertexArray::bind() const {
    glBindVertexArray(id);
}

} // namespace tessel
