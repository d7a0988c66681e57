#include "measure/ScanModels.h"

#include "experiments/KernelAccess.h"

#include <utility>

namespace tessel {

ScanModels::ScanModels(std::vector<Pattern> values)
    : patterns(std::move(values)), worker(&ScanModels::work, this) {}

ScanModels::~ScanModels() {
    stopping = true;
    worker.join();
}

void ScanModels::work() {
    for (std::size_t i = 0; i < patterns.size() && !stopping; ++i) {
        const KernelAccess access = patterns[i].access();
        const Figures figures{i, access.degree(), access.meanPasses()};
        std::lock_guard<std::mutex> lock(mutex);
        finished.push_back(figures);
    }
}

std::vector<ScanModels::Figures> ScanModels::takeFinished() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<Figures> fresh(finished.begin() + static_cast<long>(taken), finished.end());
    taken = finished.size();
    return fresh;
}

bool ScanModels::done() {
    std::lock_guard<std::mutex> lock(mutex);
    return taken == patterns.size();
}

} // namespace tessel
