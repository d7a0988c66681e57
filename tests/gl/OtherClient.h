#pragma once

struct GLFWwindow;

namespace tessel::test {

// Destroys the window from a connection of its own, as another program would, and waits until
// the server has done it; false when no connection could be made.
bool destroyFromAnotherClient(GLFWwindow* window);

} // namespace tessel::test
