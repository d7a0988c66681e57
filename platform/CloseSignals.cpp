/*
 * Keeps the number of the latest closing signal for the program to poll: the handler does nothing
 * but store it, so all real work happens outside signal context.
 */
#include "platform/CloseSignals.h"

#include <atomic>
#include <csignal>
#include <initializer_list>

namespace tessel {
namespace {

std::atomic<int> closeSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

extern "C" void onCloseSignal(int number) {
    // A later signal replaces an earlier one.
    closeSignal = number;
}

} // namespace

void CloseSignals::install() {
    struct sigaction action {};
    action.sa_handler = onCloseSignal;
    sigemptyset(&action.sa_mask);
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(number, &action, nullptr);
    }
}

int CloseSignals::received() {
    return closeSignal.load();
}

} // namespace tessel
