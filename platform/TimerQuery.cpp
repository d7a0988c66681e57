#include "platform/TimerQuery.h"

#include "platform/Diagnostics.h"

#include <utility>

namespace tessel {

TimerQuery::TimerQuery(GLenum target) : queryTarget(target) {
    glGenQueries(1, &id);
}

TimerQuery::~TimerQuery() {
    release();
}

TimerQuery::TimerQuery(TimerQuery&& other) noexcept
    : queryTarget(other.queryTarget), id(std::exchange(other.id, 0)) {}

TimerQuery& TimerQuery::operator=(TimerQuery&& other) noexcept {
    if (this != &other) {
        release();
        queryTarget = other.queryTarget;
        id = std::exchange(other.id, 0);
    }
    return *this;
}

void TimerQuery::release() noexcept {
    if (id != 0) {
        GlRaiseSuspension suspension;
        glDeleteQueries(1, &id);
        id = 0;
    }
}

void TimerQuery::begin() {
    glBeginQuery(queryTarget, id);
}

void TimerQuery::end() {
    glEndQuery(queryTarget);
}

std::uint64_t TimerQuery::result() const {
    GLuint64 value = 0;
    glGetQueryObjectui64v(id, GL_QUERY_RESULT, &value);
    return value;
}

bool TimerQuery::available() const {
    GLuint ready = GL_FALSE;
    glGetQueryObjectuiv(id, GL_QUERY_RESULT_AVAILABLE, &ready);
    return ready != GL_FALSE;
}

} // namespace tessel
