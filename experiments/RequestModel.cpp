#include "experiments/RequestModel.h"

#include <algorithm>
#include <cstdint>
#include <set>

namespace tessel {

const char* accessKindName(AccessKind kind) {
    switch (kind) {
    case AccessKind::Store:
        return "store";
    case AccessKind::Atomic:
        return "atomic";
    case AccessKind::Load:
        break;
    }
    return "load";
}

std::optional<AccessKind> accessKindNamed(const std::string& name) {
    for (const AccessKind kind : {AccessKind::Load, AccessKind::Store, AccessKind::Atomic}) {
        if (name == accessKindName(kind)) {
            return kind;
        }
    }
    return std::nullopt;
}

bool isValidElementBits(int bits) {
    return bits == 32 || bits == 64 || bits == 128;
}

bool isValidWave(int wave) {
    return wave == 0 || wave == 16 || wave == 32 || wave == 64;
}

std::string shapeFault(const AccessShape& shape) {
    if (!isValidElementBits(shape.elementBits)) {
        return "an element is 32, 64 or 128 bits, not " + std::to_string(shape.elementBits);
    }
    if (!isValidWave(shape.wave)) {
        return "a wave is 16, 32 or 64 lanes, or as many as banks, not " +
               std::to_string(shape.wave);
    }
    if (shape.kind == AccessKind::Atomic && shape.elementBits != 32) {
        return "atomics take 32-bit elements, not " + std::to_string(shape.elementBits) + "-bit";
    }
    return "";
}

RequestAnalysis::RequestAnalysis(const std::vector<LaneWord>& elements, int bankCount,
                                 const AccessShape& accessShape)
    : banks(bankCount), shape(accessShape),
      phaseLanes(std::max(1, bankCount / accessShape.wordsPerElement())) {
    const int lanes = shape.lanes(banks);
    laneElements.assign(static_cast<std::size_t>(lanes), std::nullopt);
    std::copy_n(elements.begin(), std::min<std::size_t>(elements.size(), laneElements.size()),
                laneElements.begin());
    for (int first = 0; first < lanes; first += phaseLanes) {
        std::vector<std::set<std::uint64_t>> distinct(static_cast<std::size_t>(banks));
        std::vector<int> accesses(static_cast<std::size_t>(banks), 0);
        for (int lane = first; lane < std::min(first + phaseLanes, lanes); ++lane) {
            const LaneWord& element = laneElements[static_cast<std::size_t>(lane)];
            if (!element) {
                continue;
            }
            const auto k = static_cast<std::uint64_t>(shape.wordsPerElement());
            for (std::uint64_t word = *element * k; word < (*element + 1) * k; ++word) {
                const auto bank =
                    static_cast<std::size_t>(word % static_cast<std::uint64_t>(banks));
                distinct[bank].insert(word);
                ++accesses[bank];
            }
        }
        Phase phase{first, 0};
        for (std::size_t bank = 0; bank < distinct.size(); ++bank) {
            // Atomics on one word are serialized: every lane's access counts.
            const int load = shape.kind == AccessKind::Atomic
                                 ? accesses[bank]
                                 : static_cast<int>(distinct[bank].size());
            phase.degree = std::max(phase.degree, load);
        }
        if (phase.degree > 0) {
            ++fewest;
            total += phase.degree;
            worst = std::max(worst, phase.degree);
        }
        parts.push_back(phase);
    }
}

std::vector<int> RequestAnalysis::banksOfLane(int lane) const {
    std::vector<int> result;
    if (lane < 0 || static_cast<std::size_t>(lane) >= laneElements.size() ||
        !laneElements[static_cast<std::size_t>(lane)]) {
        return result;
    }
    const auto k = static_cast<std::uint64_t>(shape.wordsPerElement());
    const std::uint64_t element = *laneElements[static_cast<std::size_t>(lane)];
    for (std::uint64_t word = element * k; word < (element + 1) * k; ++word) {
        result.push_back(static_cast<int>(word % static_cast<std::uint64_t>(banks)));
    }
    return result;
}

std::string describeRequest(const RequestAnalysis& request, const AccessShape& shape) {
    if (request.degree() == 0) {
        return "no lane takes part";
    }
    const char* what = shape.kind == AccessKind::Store    ? "stores"
                       : shape.kind == AccessKind::Atomic ? "atomic adds"
                                                          : "loads";
    const auto passes = [](int n) { return std::to_string(n) + (n == 1 ? " pass" : " passes"); };
    const int lanes = request.lanesPerPhase();
    return std::to_string(shape.elementBits) + "-bit " + what + " are served " +
           std::to_string(lanes) + (lanes == 1 ? " lane" : " lanes") +
           " a pass: " + passes(request.fewestPasses()) + " at the least, here " +
           std::to_string(request.passes()) + " (" +
           (request.degree() == 1 ? std::string("no conflict")
                                  : std::to_string(request.degree()) + "-way conflict") +
           ")";
}

} // namespace tessel
