#pragma once

#include "measure/DispatchClock.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

namespace tessel {

// A clock whose dispatches take scripted times: the n-th dispatch of program p takes
// p + n / 1000 ms, so a sample read from the wrong slot or in the wrong order shows. A result
// becomes ready after a number of polls drawn for each dispatch; readMs on a result not ready is
// a wait, counted.
class ScriptedClock final : public DispatchClock {
public:
    ScriptedClock(std::size_t slotCount, int maxPollsBeforeReady, unsigned seed = 1)
        : results(slotCount), maxPolls(maxPollsBeforeReady), random(seed) {}

    std::size_t slots() const override { return results.size(); }
    void warmUp(Program program, std::uint32_t) override { warmUps.push_back(program); }
    void start(std::size_t slot, Program program, std::uint32_t groups) override {
        started.emplace_back(program, groups);
        Result& r = results.at(slot);
        if (r.pending) {
            ADD_FAILURE() << "slot " << slot << " reused before its result was read";
        }
        r = {true, static_cast<double>(program) + static_cast<double>(dispatches++) / 1000.0,
             maxPolls == 0 ? 0 : std::uniform_int_distribution<int>(0, maxPolls)(random)};
    }
    bool ready(std::size_t slot) override {
        Result& r = results.at(slot);
        return r.pending && r.pollsLeft-- <= 0;
    }
    double readMs(std::size_t slot) override {
        Result& r = results.at(slot);
        if (!r.pending) {
            ADD_FAILURE() << "slot " << slot << " read twice";
        }
        waits += r.pollsLeft > 0 ? 1 : 0;
        r.pending = false;
        return r.ms;
    }

    std::vector<Program> warmUps;
    // Every timed dispatch: its program and work groups.
    std::vector<std::pair<Program, std::uint32_t>> started;
    int waits = 0;

private:
    struct Result {
        bool pending = false;
        double ms = 0.0;
        int pollsLeft = 0;
    };
    std::vector<Result> results;
    int maxPolls;
    std::mt19937 random;
    int dispatches = 0;
};

} // namespace tessel
