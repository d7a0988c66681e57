#include "experiments/RequestModel.h"

#include <algorithm>
#include <cstdint>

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
    return std::find(validWaves().begin(), validWaves().end(), wave) != validWaves().end();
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

std::vector<LaneTouch> touchesOfElements(const std::vector<LaneWord>& elements, int k) {
    std::vector<LaneTouch> touches(elements.size());
    for (std::size_t lane = 0; lane < elements.size(); ++lane) {
        if (elements[lane]) {
            touches[lane] = LaneAccess{*elements[lane] * static_cast<std::uint32_t>(k), k};
        }
    }
    return touches;
}

RequestAnalysis::RequestAnalysis(const std::vector<LaneWord>& elements, int bankCount,
                                 const AccessShape& accessShape)
    : RequestAnalysis(touchesOfElements(elements, accessShape.wordsPerElement()), bankCount,
                      accessShape) {}

RequestAnalysis::RequestAnalysis(std::vector<LaneTouch> touches, int bankCount,
                                 const AccessShape& accessShape)
    : laneTouches(std::move(touches)), banks(bankCount), shape(accessShape),
      phaseLanes(std::max(1, bankCount / accessShape.wordsPerElement())) {
    analysePhases();
}

void RequestAnalysis::analyse(const std::vector<LaneTouch>& touches, int bankCount,
                              const AccessShape& accessShape) {
    laneTouches.assign(touches.begin(), touches.end());
    banks = bankCount;
    shape = accessShape;
    phaseLanes = std::max(1, bankCount / accessShape.wordsPerElement());
    parts.clear();
    worst = 0;
    total = 0;
    fewest = 0;
    used = 0;
    analysePhases();
}

void RequestAnalysis::analysePhases() {
    const int lanes = shape.lanes(banks);
    laneTouches.resize(static_cast<std::size_t>(std::max(lanes, 0)));
    for (int first = 0; first < lanes; first += phaseLanes) {
        Phase phase{first, phaseDegree(first)};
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
    const LaneTouch touch = accessOfLane(lane);
    if (!touch) {
        return result;
    }
    for (int w = 0; w < touch->words; ++w) {
        result.push_back(
            LoadAnalysis::bankOfWord(touch->firstWord + static_cast<std::uint32_t>(w), banks));
    }
    return result;
}

LaneTouch RequestAnalysis::accessOfLane(int lane) const {
    if (lane < 0 || static_cast<std::size_t>(lane) >= laneTouches.size()) {
        return std::nullopt;
    }
    return laneTouches[static_cast<std::size_t>(lane)];
}

std::vector<BankUse> RequestAnalysis::phaseBanks(std::size_t phase) const {
    if (phase >= parts.size()) {
        return std::vector<BankUse>(static_cast<std::size_t>(banks));
    }
    return usesFrom(parts[phase].firstLane);
}

int RequestAnalysis::phaseDegree(int first) {
    // Each bank's distinct words (or, for atomics, its lanes) as a chain through the phase's
    // touches: a phase is a few dozen touches over as many banks, so the chains stay short and
    // nothing is allocated once the room has grown.
    struct Touch {
        std::uint32_t key;
        int next;
    };
    thread_local std::vector<int> head;
    thread_local std::vector<int> length;
    thread_local std::vector<Touch> touches;
    thread_local std::vector<std::uint32_t> banksUsed;
    const auto bankCount = static_cast<std::uint32_t>(banks);
    if (head.size() < bankCount) {
        head.assign(bankCount, -1);
        length.assign(bankCount, 0);
    }
    touches.clear();
    banksUsed.clear();
    const int end = std::min(first + phaseLanes, static_cast<int>(laneTouches.size()));
    const bool atomic = shape.kind == AccessKind::Atomic;
    int degree = 0;
    for (int lane = first; lane < end; ++lane) {
        const LaneTouch& touch = laneTouches[static_cast<std::size_t>(lane)];
        if (!touch) {
            continue;
        }
        for (int n = 0; n < touch->words; ++n) {
            const std::uint32_t word = touch->firstWord + static_cast<std::uint32_t>(n);
            const std::uint32_t bank = word % bankCount;
            const std::uint32_t key = atomic ? static_cast<std::uint32_t>(lane) : word;
            used |= std::uint64_t{1} << (bank % 64);
            int at = head[bank];
            while (at >= 0 && touches[static_cast<std::size_t>(at)].key != key) {
                at = touches[static_cast<std::size_t>(at)].next;
            }
            if (at >= 0) {
                continue;
            }
            if (head[bank] < 0) {
                banksUsed.push_back(bank);
            }
            touches.push_back({key, head[bank]});
            head[bank] = static_cast<int>(touches.size() - 1);
            degree = std::max(degree, ++length[bank]);
        }
    }
    for (const std::uint32_t bank : banksUsed) {
        head[bank] = -1;
        length[bank] = 0;
    }
    return degree;
}

std::vector<BankUse> RequestAnalysis::usesFrom(int first) const {
    std::vector<BankUse> uses(static_cast<std::size_t>(banks));
    const int end = std::min(first + phaseLanes, static_cast<int>(laneTouches.size()));
    for (int lane = first; lane < end; ++lane) {
        const LaneTouch& touch = laneTouches[static_cast<std::size_t>(lane)];
        if (!touch) {
            continue;
        }
        for (int n = 0; n < touch->words; ++n) {
            const std::uint32_t w = touch->firstWord + static_cast<std::uint32_t>(n);
            BankUse& use = uses[static_cast<std::size_t>(LoadAnalysis::bankOfWord(w, banks))];
            if (std::find(use.words.begin(), use.words.end(), w) == use.words.end()) {
                use.words.push_back(w);
            }
            if (use.lanes.empty() || use.lanes.back() != lane) {
                use.lanes.push_back(lane);
            }
        }
    }
    return uses;
}

int RequestAnalysis::wordDegree() const {
    if (shape.kind != AccessKind::Atomic) {
        return worst;
    }
    int most = 0;
    for (const Phase& phase : parts) {
        for (const BankUse& use : usesFrom(phase.firstLane)) {
            most = std::max(most, static_cast<int>(use.words.size()));
        }
    }
    return most;
}

int RequestAnalysis::cost(const BankUse& use) const {
    return shape.kind == AccessKind::Atomic ? static_cast<int>(use.lanes.size())
                                            : static_cast<int>(use.words.size());
}

int RequestAnalysis::activeLanes() const {
    return static_cast<int>(std::count_if(laneTouches.begin(), laneTouches.end(),
                                          [](const LaneTouch& t) { return t.has_value(); }));
}

int RequestAnalysis::idleBanks() const {
    if (banks <= 64) {
        int busy = 0;
        for (std::uint64_t bits = used; bits != 0; bits &= bits - 1) {
            ++busy;
        }
        return banks - busy;
    }
    std::vector<bool> taken(static_cast<std::size_t>(banks), false);
    for (int lane = 0; lane < static_cast<int>(laneTouches.size()); ++lane) {
        for (const int bank : banksOfLane(lane)) {
            taken[static_cast<std::size_t>(bank)] = true;
        }
    }
    return static_cast<int>(std::count(taken.begin(), taken.end(), false));
}

bool RequestAnalysis::isBroadcast() const {
    LaneTouch only;
    int active = 0;
    for (const LaneTouch& t : laneTouches) {
        if (!t) {
            continue;
        }
        if (only && *only != *t) {
            return false;
        }
        only = t;
        ++active;
    }
    return active > 1;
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
           std::to_string(request.passes()) + " (" + conflictWords(request) + ")";
}

std::string conflictWords(const RequestAnalysis& request) {
    const int degree = request.degree();
    if (degree <= 1) {
        return "no conflict";
    }
    const int words = request.wordDegree();
    if (words >= degree) {
        return std::to_string(degree) + "-way conflict";
    }
    // Atomics on one word wait for each other whatever the banks: that is no bank conflict.
    if (words <= 1) {
        return std::to_string(degree) + " serialised updates of one word: no bank conflict";
    }
    return std::to_string(degree) + " serialised updates in one bank, " + std::to_string(words) +
           "-way bank conflict among their words";
}

} // namespace tessel
