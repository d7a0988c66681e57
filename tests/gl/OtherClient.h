#pragma once

struct GLFWwindow;

namespace tessel::test {

// Destroys the window from a connection of its own, as another program would, and waits until
// the server has done it; false when no connection could be made.
bool destroyFromAnotherClient(GLFWwindow* window);

// Sends a press or a release of the left button at (x, y) straight to the window, wherever the
// pointer is, and waits until the server has sent it; false when no connection could be made.
bool sendLeftButton(GLFWwindow* window, int x, int y, bool press);

} // namespace tessel::test
