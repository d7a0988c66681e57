#pragma once

#include <string>

#include "platform/Gl.h"

namespace tessel {

// Prints GLFW's error line to standard error; installed before glfwInit.
void onGlfwError(int code, const char* description);
std::string formatGlfwError(int code, const char* description);

// "source: type(severity) id: message", with empty words for values outside the tables.
std::string formatGlDebugMessage(GLenum source, GLenum type, GLuint id, GLenum severity,
                                 const char* message);

// GL debug callback. Error and undefined-behaviour messages are not printed: their text is kept
// and raised as std::runtime_error once the offending GL call has returned, because exceptions
// must not unwind through the driver's own frames.
void GLAPIENTRY onGlDebugMessage(GLenum source, GLenum type, GLuint id, GLenum severity,
                                 GLsizei length, const GLchar* message, const void* userParam);

// Configures which messages are delivered and installs the callback; needs a current context.
void enableGlDebugOutput();

// Routes every GL call made through the loader past raisePendingGlError.
void installGlCallHooks();

// Throws the kept error message, if any, and forgets it.
void raisePendingGlError();
bool hasPendingGlError();
void discardPendingGlError();
// Moves a kept error, if any, to the shut-down error: an error raised while objects are
// destroyed (where nothing may throw) is reported once everything is gone. The first one stays.
void keepPendingGlErrorForShutdown();
// The kept shut-down error, empty when there is none; taking it clears it.
std::string takeShutdownGlError();

// While one exists, GL calls keep errors pending instead of raising them: destructors make GL
// calls and must not throw.
class GlRaiseSuspension {
public:
    GlRaiseSuspension();
    ~GlRaiseSuspension();
    GlRaiseSuspension(const GlRaiseSuspension&) = delete;
    GlRaiseSuspension& operator=(const GlRaiseSuspension&) = delete;
};

} // namespace tessel
