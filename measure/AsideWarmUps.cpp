#include "measure/AsideWarmUps.h"

#include "platform/ContextThreads.h"

#include <algorithm>

namespace tessel {

AsideWarmUps::~AsideWarmUps() {
    if (running.valid()) {
        running.wait();
    }
}

void AsideWarmUps::start(ContextThreads& threads, const std::vector<Study*>& studies) {
    std::vector<DispatchClock::Program> cold;
    std::vector<Study::Owner> owners;
    for (Study* study : studies) {
        const std::vector<DispatchClock::Program> taken = study->takeWarmUps();
        if (taken.empty()) {
            continue;
        }
        for (const DispatchClock::Program program : taken) {
            if (std::find(cold.begin(), cold.end(), program) == cold.end()) {
                cold.push_back(program);
            }
        }
        const auto& theirs = study->programOwners();
        owners.insert(owners.end(), theirs.begin(), theirs.end());
    }
    if (cold.empty()) {
        return;
    }
    await(studies);
    held = std::move(owners);
    // Names only: the job must never drop the last owner, which would delete a program on the
    // worker's context.
    running = threads.runAside([&clock = clock, cold] {
        for (const DispatchClock::Program program : cold) {
            clock.warmUp(program, 1);
        }
    });
}

bool AsideWarmUps::ready(std::chrono::milliseconds wait) const {
    return !running.valid() || running.wait_for(wait) == std::future_status::ready;
}

void AsideWarmUps::await(const std::vector<Study*>& studies) {
    if (!running.valid()) {
        held.clear();
        return;
    }
    try {
        running.get();
    } catch (...) {
        for (Study* study : studies) {
            study->engine().forgetWarmUps();
        }
    }
    held.clear();
}

} // namespace tessel
