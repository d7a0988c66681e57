#include "OtherClient.h"

#include <X11/Xlib.h>

extern "C" Window glfwGetX11Window(GLFWwindow* window);

namespace tessel::test {

bool destroyFromAnotherClient(GLFWwindow* window) {
    Display* other = XOpenDisplay(nullptr);
    if (other == nullptr) {
        return false;
    }
    XDestroyWindow(other, glfwGetX11Window(window));
    XSync(other, False);
    XCloseDisplay(other);
    return true;
}

} // namespace tessel::test
