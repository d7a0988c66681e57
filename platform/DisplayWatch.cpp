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
#include <string>
#include <unistd.h>

namespace tessel {
namespace {

std::atomic<bool> protocolError{false};
// The first error since the last take.
std::atomic<int> errorCode{0};
std::atomic<int> requestCode{0};

int onProtocolError(Display*, XErrorEvent* event) {
    if (!protocolError.exchange(true)) {
        errorCode = event->error_code;
        requestCode = event->request_code;
    }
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

std::string DisplayWatch::takeError() {
    const int code = errorCode;
    const int request = requestCode;
    if (!protocolError.exchange(false)) {
        return "";
    }
    char name[128] = "";
    if (Display* display = glfwGetX11Display(); display != nullptr) {
        XGetErrorText(display, code, name, sizeof name);
    }
    return "the display refused a request of the program (" +
           (name[0] != '\0' ? std::string(name) : "X error " + std::to_string(code)) +
           " on request " + std::to_string(request) + ")";
}

} // namespace tessel
