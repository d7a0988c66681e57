#include "platform/Diagnostics.h"

#include <cstdio>
#include <iostream>
#include <stdexcept>

namespace tessel {
namespace {

// Per thread, as the debug callback runs synchronously on the thread whose context made the
// call: an error is raised on the thread that caused it.
thread_local std::string pendingError;
thread_local bool errorPending = false;
thread_local int suspensions = 0;

const char* sourceWord(GLenum source) {
    switch (source) {
    case GL_DEBUG_SOURCE_API:
        return "OpenGL";
    case GL_DEBUG_SOURCE_WINDOW_SYSTEM:
        return "Windows";
    case GL_DEBUG_SOURCE_SHADER_COMPILER:
        return "Shader Compiler";
    case GL_DEBUG_SOURCE_THIRD_PARTY:
        return "Third Party";
    case GL_DEBUG_SOURCE_APPLICATION:
        return "Application";
    case GL_DEBUG_SOURCE_OTHER:
        return "Other";
    default:
        return "";
    }
}

const char* typeWord(GLenum type) {
    switch (type) {
    case GL_DEBUG_TYPE_ERROR:
        return "error";
    case GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR:
        return "deprecated behavior";
    case GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR:
        return "undefined behavior";
    case GL_DEBUG_TYPE_PORTABILITY:
        return "portability";
    case GL_DEBUG_TYPE_PERFORMANCE:
        return "performance";
    case GL_DEBUG_TYPE_OTHER:
        return "message";
    default:
        return "";
    }
}

const char* severityWord(GLenum severity) {
    switch (severity) {
    case GL_DEBUG_SEVERITY_HIGH:
        return "high";
    case GL_DEBUG_SEVERITY_MEDIUM:
        return "medium";
    case GL_DEBUG_SEVERITY_LOW:
        return "low";
    case GL_DEBUG_SEVERITY_NOTIFICATION:
        return "note";
    default:
        return "";
    }
}

void noPreCall(const char*, GLADapiproc, int, ...) {}

void afterGlCall(void*, const char*, GLADapiproc, int, ...) {
    if (suspensions == 0) {
        raisePendingGlError();
    }
}

} // namespace

std::string formatGlfwError(int code, const char* description) {
    return "ERR: GLFW error, code " + std::to_string(code) + " desc: \"" +
           (description ? description : "") + "\"\n";
}

void onGlfwError(int code, const char* description) {
    std::cerr << formatGlfwError(code, description) << std::flush;
}

std::string formatGlDebugMessage(GLenum source, GLenum type, GLuint id, GLenum severity,
                                 const char* message) {
    std::string text = sourceWord(source);
    text += ": ";
    text += typeWord(type);
    text += "(";
    text += severityWord(severity);
    text += ") ";
    text += std::to_string(id);
    text += ": ";
    text += message ? message : "";
    return text;
}

void GLAPIENTRY onGlDebugMessage(GLenum source, GLenum type, GLuint id, GLenum severity,
                                 GLsizei /*length*/, const GLchar* message,
                                 const void* /*userParam*/) {
    try {
        const std::string text = formatGlDebugMessage(source, type, id, severity, message);
        if (type == GL_DEBUG_TYPE_ERROR || type == GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR) {
            // A compile error also arrives here on some drivers (Mesa). The shader build reads
            // the same text from the info log and reports it with the file's name, so it is not
            // raised a second time. The first error of a call is the cause; later ones are its
            // consequences.
            if (!errorPending && source != GL_DEBUG_SOURCE_SHADER_COMPILER) {
                pendingError = text;
                errorPending = true;
            }
        } else if (type == GL_DEBUG_TYPE_PERFORMANCE) {
            std::cerr << "INF: " << text << '\n';
        } else {
            std::cerr << "WAR: " << text << '\n';
        }
    } catch (...) {
        // Nothing may leave a callback that the driver calls.
    }
}

void enableGlDebugOutput() {
    glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DEBUG_SEVERITY_NOTIFICATION, 0, nullptr,
                          GL_FALSE);
    glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DEBUG_SEVERITY_LOW, 0, nullptr, GL_TRUE);
    glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DEBUG_SEVERITY_MEDIUM, 0, nullptr,
                          GL_TRUE);
    glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DEBUG_SEVERITY_HIGH, 0, nullptr, GL_TRUE);
    glEnable(GL_DEBUG_OUTPUT);
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallback(onGlDebugMessage, nullptr);
}

void installGlCallHooks() {
    gladSetGLPreCallback(noPreCall);
    gladSetGLPostCallback(afterGlCall);
}

void raisePendingGlError() {
    if (!errorPending) {
        return;
    }
    errorPending = false;
    // The error flags belong to the error being raised; later calls start clean. The raw
    // entry point bypasses the post-call hook.
    while (glad_glGetError != nullptr && glad_glGetError() != GL_NO_ERROR) {
    }
    std::string text;
    text.swap(pendingError);
    throw std::runtime_error(text);
}

bool hasPendingGlError() {
    return errorPending;
}

void discardPendingGlError() {
    errorPending = false;
    pendingError.clear();
}

namespace {
std::string& shutdownError() {
    static std::string text;
    return text;
}
} // namespace

void keepPendingGlErrorForShutdown() {
    if (!errorPending) {
        return;
    }
    if (shutdownError().empty()) {
        shutdownError() = pendingError;
    }
    discardPendingGlError();
    // The error flags belong to the kept error; the raw entry point bypasses the post-call hook.
    while (glad_glGetError != nullptr && glfwGetCurrentContext() != nullptr &&
           glad_glGetError() != GL_NO_ERROR) {
    }
}

std::string takeShutdownGlError() {
    std::string text;
    text.swap(shutdownError());
    return text;
}

GlRaiseSuspension::GlRaiseSuspension() {
    ++suspensions;
}
GlRaiseSuspension::~GlRaiseSuspension() {
    --suspensions;
}

} // namespace tessel
