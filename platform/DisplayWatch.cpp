#include "platform/DisplayWatch.h"

#include <X11/Xlib.h>

// GLFW's native access to X11, declared as glfw3native.h declares it; that header would also pull
// in the XRandR headers, which nothing else here needs.
extern "C" {
Display* glfwGetX11Display(void);
Window glfwGetX11Window(GLFWwindow* window);
}

#include <atomic>
#include <cstring>
#include <initializer_list>
#include <unistd.h>

namespace tessel {
namespace {

std::atomic<bool> protocolError{false};

int onProtocolError(Display*, XErrorEvent*) {
    protocolError = true;
    return 0;
}

// Xlib ends the process when this returns, and the connection is unusable: only what is safe
// without it is done here.
[[noreturn]] int onConnectionLost(Display*) {
    for (const char* part : {"ERR: ", DisplayWatch::lostMessage, "\n"}) {
        const ssize_t written = ::write(STDERR_FILENO, part, std::strlen(part));
        (void)written;
    }
    _exit(1);
}

} // namespace

void DisplayWatch::install() {
    protocolError = false;
    XSetErrorHandler(onProtocolError);
    XSetIOErrorHandler(onConnectionLost);
}

bool DisplayWatch::windowExists(GLFWwindow* window) {
    XWindowAttributes attributes{};
    // A window destroyed from outside answers BadWindow, which the handler records.
    return XGetWindowAttributes(glfwGetX11Display(), glfwGetX11Window(window), &attributes) != 0;
}

void DisplayWatch::ping() {
    Display* display = glfwGetX11Display();
    if (display != nullptr) {
        XNoOp(display);
        XSync(display, False);
    }
}

bool DisplayWatch::takeError() {
    return protocolError.exchange(false);
}

} // namespace tessel
