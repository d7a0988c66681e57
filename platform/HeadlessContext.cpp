#include "platform/HeadlessContext.h"

#include "platform/Diagnostics.h"
#include "platform/Gl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace tessel {
namespace {

[[noreturn]] void fail(const char* step) {
    throw std::runtime_error(
        std::string("no headless GL context: ") + step + " failed (EGL error 0x" +
        [] {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(eglGetError()));
            return std::string(hex);
        }() +
        ")");
}

GLADapiproc loadFunction(const char* name) {
    return reinterpret_cast<GLADapiproc>(eglGetProcAddress(name));
}

} // namespace

bool HeadlessContext::displayNamed() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') {
            return true;
        }
    }
    return false;
}

HeadlessContext::HeadlessContext() {
    const auto platformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLDisplay egl = platformDisplay != nullptr ? platformDisplay(EGL_PLATFORM_SURFACELESS_MESA,
                                                                  EGL_DEFAULT_DISPLAY, nullptr)
                                                : eglGetDisplay(EGL_DEFAULT_DISPLAY);
    EGLint major = 0;
    EGLint minor = 0;
    if (egl == EGL_NO_DISPLAY || eglInitialize(egl, &major, &minor) != EGL_TRUE) {
        fail("eglInitialize");
    }
    display = egl;
    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
        eglTerminate(egl);
        fail("eglBindAPI");
    }
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                        4,
                                        EGL_CONTEXT_MINOR_VERSION,
                                        5,
                                        EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                        EGL_NONE};
    // No surface is ever drawn to: a context without a config where the driver offers one.
    EGLContext made = eglCreateContext(egl, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, contextAttributes);
    if (made == EGL_NO_CONTEXT) {
        eglTerminate(egl);
        fail("eglCreateContext");
    }
    context = made;
    if (eglMakeCurrent(egl, EGL_NO_SURFACE, EGL_NO_SURFACE, made) != EGL_TRUE) {
        eglDestroyContext(egl, made);
        eglTerminate(egl);
        fail("eglMakeCurrent");
    }
    if (gladLoadGL(loadFunction) == 0) {
        eglMakeCurrent(egl, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(egl, made);
        eglTerminate(egl);
        throw std::runtime_error("no headless GL context: its functions could not be loaded");
    }
    installGlCallHooks();
    enableGlDebugOutput();
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 1, 1);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
}

HeadlessContext::~HeadlessContext() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteRenderbuffers(1, &colour);
    const auto egl = static_cast<EGLDisplay>(display);
    eglMakeCurrent(egl, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(egl, static_cast<EGLContext>(context));
    eglTerminate(egl);
}

} // namespace tessel
