#pragma once

#include "measure/DispatchClock.h"
#include "measure/Study.h"

#include <chrono>
#include <future>
#include <memory>
#include <vector>

namespace tessel {

class ContextThreads;

// The first dispatch of every program some studies are about to time, made on a context thread
// while the caller draws frames: llvmpipe makes a program's machine code at its first dispatch.
// The programs' owners are held here until those dispatches have finished, and are let go on the
// caller's thread, so a program that its cache forgets meanwhile is deleted on the main context
// once no other context can still be running it.
class AsideWarmUps {
public:
    explicit AsideWarmUps(DispatchClock& clock) : clock(clock) {}
    AsideWarmUps(const AsideWarmUps&) = delete;
    AsideWarmUps& operator=(const AsideWarmUps&) = delete;
    ~AsideWarmUps();

    // Waits for the warm-up under way, then starts one for the programs the studies have not run
    // (Study::takeWarmUps); nothing when they have run them all.
    void start(ContextThreads& threads, const std::vector<Study*>& studies);
    // Whether no warm-up is under way, after waiting up to `wait` for the one that is.
    bool ready(std::chrono::milliseconds wait) const;
    // Waits for the warm-up under way and lets its programs go. On a fault the studies' engines
    // forget their warm-ups, so that their own first dispatches meet it where it is reported.
    void await(const std::vector<Study*>& studies);

private:
    DispatchClock& clock;
    std::future<void> running;
    std::vector<Study::Owner> held;
};

} // namespace tessel
