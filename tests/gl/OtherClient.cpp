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

bool sendLeftButton(GLFWwindow* window, int x, int y, bool press) {
    Display* other = XOpenDisplay(nullptr);
    if (other == nullptr) {
        return false;
    }
    XEvent event{};
    XButtonEvent& button = event.xbutton;
    button.type = press ? ButtonPress : ButtonRelease;
    button.display = other;
    button.window = glfwGetX11Window(window);
    button.root = DefaultRootWindow(other);
    button.x = x;
    button.y = y;
    button.button = Button1;
    button.state = press ? 0 : Button1Mask;
    button.same_screen = True;
    const Status sent =
        XSendEvent(other, button.window, True, press ? ButtonPressMask : ButtonReleaseMask, &event);
    XSync(other, False);
    XCloseDisplay(other);
    return sent != 0;
}

} // namespace tessel::test
