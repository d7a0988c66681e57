#pragma once

namespace tessel {

// SIGTERM, SIGINT and SIGHUP asking the program to end: once installed, such a signal closes the
// window as a user closes it (the window sees it after its next events), so that the choices and
// the layout are saved; the program then exits with 128 + the signal's number.
class CloseSignals {
public:
    static void install();
    // The signal that asked to close, 0 for none.
    static int received();
};

} // namespace tessel
