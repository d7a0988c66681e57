#include "experiments/KernelAccess.h"

#include <algorithm>

namespace tessel {
namespace {

// The reductions halve n = S while n > 1, combining element i < m = n - n/2 with its partner;
// their first pass starts at n = S with thread t on i = t.
std::vector<std::vector<LaneWord>> reductionWords(bool consecutive, const KernelParameters& p,
                                                  int lanes) {
    std::vector<LaneWord> first(static_cast<std::size_t>(lanes));
    std::vector<LaneWord> second(static_cast<std::size_t>(lanes));
    const std::uint32_t n = p.sharedSize;
    const std::uint32_t m = n - n / 2;
    for (std::uint32_t t = 0; t < static_cast<std::uint32_t>(lanes); ++t) {
        if (n <= 1 || t >= p.localSize || t >= m) {
            continue;
        }
        const std::uint32_t a = consecutive ? 2 * t : t;
        const std::uint32_t b = consecutive ? 2 * t + 1 : t + m;
        first[t] = a;
        if (b < n) {
            second[t] = b;
        }
    }
    return {first, second};
}

std::vector<std::vector<LaneWord>> nBodyWords(bool broadcast, const KernelParameters& p,
                                              int lanes) {
    std::vector<LaneWord> words(static_cast<std::size_t>(lanes));
    for (std::uint32_t t = 0; t < static_cast<std::uint32_t>(lanes) && t < p.localSize; ++t) {
        // Unsigned, as in the kernels: the product and sum wrap at 2^32 and stay defined.
        const std::uint32_t index = broadcast ? 0u
                                              : static_cast<std::uint32_t>(p.baseIndex) +
                                                    static_cast<std::uint32_t>(p.stride) * t;
        words[t] = p.sharedSize == 0 ? index : index % p.sharedSize;
    }
    return {words};
}

std::string banksIdle(const LoadAnalysis& load) {
    const int idle = load.idleBanks();
    if (idle == 0) {
        return "";
    }
    return "; " + std::to_string(idle) + " of " + std::to_string(load.bankCount()) + " banks idle";
}

} // namespace

std::vector<std::vector<LaneWord>>
KernelAccess::laneWords(Kernel kernel, const KernelParameters& parameters, int lanes) {
    switch (kernel) {
    case Kernel::ReduceLinear:
        return reductionWords(false, parameters, lanes);
    case Kernel::ReduceConsecutive:
        return reductionWords(true, parameters, lanes);
    case Kernel::NBodyBroadcast:
    case Kernel::BufferBroadcast:
        return nBodyWords(true, parameters, lanes);
    case Kernel::NBodyGeneralized:
    case Kernel::BufferGeneralized:
        break;
    }
    return nBodyWords(false, parameters, lanes);
}

KernelAccess::KernelAccess(Kernel kernel, const KernelParameters& parameters, int bankCount)
    : which(kernel), banks(bankCount) {
    // One warp has as many lanes as there are banks.
    for (auto& words : laneWords(kernel, parameters, bankCount)) {
        perLoad.emplace_back(std::move(words), bankCount);
    }
}

int KernelAccess::degree() const {
    int worst = 0;
    for (const LoadAnalysis& load : perLoad) {
        worst = std::max(worst, load.degree());
    }
    return worst;
}

int KernelAccess::bankHeat(int bank) const {
    int heat = 0;
    for (const LoadAnalysis& load : perLoad) {
        if (bank >= 0 && bank < load.bankCount()) {
            heat = std::max(
                heat, static_cast<int>(load.banks()[static_cast<std::size_t>(bank)].words.size()));
        }
    }
    return heat;
}

std::string describeLoad(const LoadAnalysis& load) {
    const int degree = load.degree();
    if (degree == 0) {
        return "no lane of the warp reads in this load";
    }
    if (load.isBroadcast()) {
        const bool all = static_cast<std::size_t>(load.activeLanes()) == load.laneWords().size();
        return "no conflict: one word broadcast to " +
               (all ? std::string("all threads") : std::to_string(load.activeLanes()) + " threads");
    }
    if (degree == 1) {
        return "no conflict: 1 pass" + banksIdle(load);
    }
    const std::string d = std::to_string(degree);
    return d + "-way bank conflict: " + d + " passes instead of 1" + banksIdle(load);
}

std::string KernelAccess::caption() const {
    std::string text;
    const bool alike =
        perLoad.size() > 1 &&
        std::all_of(perLoad.begin(), perLoad.end(), [this](const LoadAnalysis& load) {
            return describeLoad(load) == describeLoad(perLoad.front());
        });
    if (perLoad.size() == 1 || alike) {
        text = (alike ? "each of " + std::to_string(perLoad.size()) + " loads: " : "") +
               describeLoad(perLoad.front());
    } else {
        for (std::size_t i = 0; i < perLoad.size(); ++i) {
            text += (i == 0 ? "" : " | ") + std::string("load ") + std::to_string(i + 1) + ": " +
                    describeLoad(perLoad[i]);
        }
    }
    if (readsBuffer()) {
        text += " (this kernel reads a storage buffer, which has no banks: shown as the same "
                "words would cost in shared memory)";
    }
    return text;
}

} // namespace tessel
