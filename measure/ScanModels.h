#pragma once

#include "experiments/Pattern.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace tessel {

// A scan's models, worked out value after value on a thread of their own while the frames go
// on: a 256-value scan's models took seconds, and the window froze while they were made.
// GL-free.
class ScanModels {
public:
    struct Figures {
        std::size_t index = 0;
        int degree = 0;
        double meanPasses = 0.0;
    };

    explicit ScanModels(std::vector<Pattern> patterns);
    // Stops after the model under way.
    ~ScanModels();
    ScanModels(const ScanModels&) = delete;
    ScanModels& operator=(const ScanModels&) = delete;

    // The figures of the models finished since the last call, in the values' order.
    std::vector<Figures> takeFinished();
    // Whether every model is finished and taken.
    bool done();

private:
    void work();

    const std::vector<Pattern> patterns;
    std::mutex mutex;
    std::vector<Figures> finished;
    std::size_t taken = 0;
    std::atomic<bool> stopping{false};
    std::thread worker;
};

} // namespace tessel
