#pragma once

struct GLFWwindow;

namespace tessel {

// Watches the connection to the X display, which the window system library would otherwise end
// the program on with its own message. A protocol error (the window destroyed from outside) is
// recorded and raised by the window at its next event poll, so the program shuts down and
// reports it as any error; a lost connection (the server gone), after which nothing can be sent
// any more, prints the report at once and ends the program with exit code 1.
class DisplayWatch {
public:
    // Installs the handlers; call after the window system library is initialised.
    static void install();
    // Whether a protocol error has happened since the last take, and forgets it.
    static bool takeError();
    // Whether the window is still there on the server: one round trip.
    static bool windowExists(GLFWwindow* window);
    // One round trip to the server, so that a lost connection is noticed (and reported) now
    // rather than at the next call that happens to need the server.
    static void ping();
    static constexpr const char* lostMessage = "lost the connection to the display";
};

} // namespace tessel
