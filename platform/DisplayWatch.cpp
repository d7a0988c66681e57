#include "platform/DisplayWatch.h"

#include <X11/Xlib.h>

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

bool DisplayWatch::takeError() {
    return protocolError.exchange(false);
}

} // namespace tessel
