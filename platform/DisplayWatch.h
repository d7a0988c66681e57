#pragma once

#include <string>

struct GLFWwindow;

namespace tessel {

// Watches the connection to the X display, which the window system library would otherwise end
// the program on with its own message. A protocol error (most often a request on a window that
// another program has destroyed) is recorded and raised by the window at its next event poll,
// which asks the server whether the window is still there before it says which it was; a lost
// connection (the server gone), after which nothing can be sent
// any more, prints the report at once and ends the program with exit code 1.
class DisplayWatch {
public:
    // Installs the handlers; call after the window system library is initialised.
    static void install();
    // The first protocol error since the last take, said in a sentence, and forgets it; "" when
    // there was none.
    static std::string takeError();
    // Whether the window is still there on the server: one round trip.
    static bool windowExists(GLFWwindow* window);
    // One round trip to the server, so that a lost connection is noticed (and reported) now
    // rather than at the next call that happens to need the server.
    static void ping();
    static constexpr const char* lostMessage = "lost the connection to the display";
};

} // namespace tessel
