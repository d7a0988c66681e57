#pragma once

#include "experiments/BankConflictModel.h"

#include <optional>
#include <string>
#include <vector>

namespace tessel {

// What a lane does with its element: reads it, writes it, or adds to it atomically.
enum class AccessKind { Load, Store, Atomic };

// "load", "store", "atomic": the names the settings file and the sweep use.
const char* accessKindName(AccessKind kind);
std::optional<AccessKind> accessKindNamed(const std::string& name);

// The lanes of one request: the wave asked for, or as many as banks where it is 0.
constexpr int waveLanes(int wave, int banks) {
    return wave == 0 ? banks : wave;
}

// The waves a request may have: 0 (as many as banks), 16, 32 or 64 lanes.
inline const std::vector<int>& validWaves() {
    static const std::vector<int> waves{0, 16, 32, 64};
    return waves;
}

// How the lanes of one request touch shared memory: elements of 32, 64 or 128 bits (k = 1, 2 or
// 4 consecutive 4-byte words, element e covering words e·k … e·k + k − 1), the access kind, and
// the wave: the lanes that issue one request together, 0 for as many as there are banks.
struct AccessShape {
    int elementBits = 32;
    AccessKind kind = AccessKind::Load;
    int wave = 0;

    int wordsPerElement() const { return elementBits / 32; }
    // The lanes of one request on `banks` banks.
    int lanes(int banks) const { return waveLanes(wave, banks); }
    bool operator==(const AccessShape& o) const {
        return elementBits == o.elementBits && kind == o.kind && wave == o.wave;
    }
    bool operator!=(const AccessShape& o) const { return !(*this == o); }
};

// A lane's part in a request: the first word it touches and how many words from there. The first
// word may be any word, not only a multiple of the count.
struct LaneAccess {
    std::uint32_t firstWord = 0;
    int words = 1;

    bool operator==(const LaneAccess& o) const {
        return firstWord == o.firstWord && words == o.words;
    }
    bool operator!=(const LaneAccess& o) const { return !(*this == o); }
};

// Empty for a lane that takes no part.
using LaneTouch = std::optional<LaneAccess>;

// Lane accesses of k words from elements, element e starting at word e · k.
std::vector<LaneTouch> touchesOfElements(const std::vector<LaneWord>& elements, int k);

bool isValidElementBits(int bits);
// 0 (as many as banks), 16, 32 or 64.
bool isValidWave(int wave);
// Why the shape cannot be modelled ("atomics take 32-bit elements", …); empty when it can.
std::string shapeFault(const AccessShape& shape);

// One request of a wave against banks of 4-byte words, each lane touching the words it names
// (an element of the shape's k words, or any k words from any first word). The banks deliver one
// word each per pass, so the request is served in phases of banks / k consecutive lanes. A phase's
// degree is the largest number of distinct words one bank serves to its active lanes, for loads
// (lanes reading one word share it) and stores (lanes writing one word make one write); for
// atomics, which are serialized on one word, the largest number of active lanes whose words fall in
// one bank. The request takes the sum of the degrees of its phases that have an active lane; the
// fewest it could take is the number of such phases.
class RequestAnalysis {
public:
    struct Phase {
        int firstLane = 0;
        // 0 for a phase without an active lane.
        int degree = 0;
    };

    // elements[i] is lane i's element, already wrapped to the elements that fit the shared
    // size, or empty for a lane that takes no part; lanes beyond the shape's wave are ignored
    // and missing ones take no part. The shape must be valid (shapeFault empty).
    RequestAnalysis(const std::vector<LaneWord>& elements, int bankCount, const AccessShape& shape);
    // The same with each lane's words given; an empty entry takes no part.
    RequestAnalysis(std::vector<LaneTouch> touches, int bankCount, const AccessShape& shape);
    // Analyses another request in place, reusing this one's room: for a trace's many requests.
    void analyse(const std::vector<LaneTouch>& touches, int bankCount, const AccessShape& shape);

    const std::vector<Phase>& phases() const { return parts; }
    int lanesPerPhase() const { return phaseLanes; }
    // The worst phase's degree: 1 is conflict-free, 0 when no lane takes part.
    int degree() const { return worst; }
    // The most distinct words one bank serves in a phase: the bank conflict alone. For loads and
    // stores the degree; for atomics, whose degree counts updates, the part of it that is not
    // updates of one and the same word.
    int wordDegree() const;
    int passes() const { return total; }
    int fewestPasses() const { return fewest; }
    // The banks lane i's words fall in, in word order; none when the lane takes no part.
    std::vector<int> banksOfLane(int lane) const;
    // Lane i's words, empty when it takes no part.
    LaneTouch accessOfLane(int lane) const;
    int laneCount() const { return static_cast<int>(laneTouches.size()); }
    int bankCount() const { return banks; }
    const AccessShape& accessShape() const { return shape; }
    // What each bank serves in one phase: the distinct words, and the lanes whose element
    // covers a word of the bank.
    std::vector<BankUse> phaseBanks(std::size_t phase) const;
    // What a bank's use costs its phase: its distinct words, or for atomics every lane's update.
    int cost(const BankUse& use) const;
    int activeLanes() const;
    // Banks no phase uses.
    int idleBanks() const;
    // More than one lane, all on one element.
    bool isBroadcast() const;

private:
    // What each bank serves to the phase of lanes first … first + lanesPerPhase() − 1.
    std::vector<BankUse> usesFrom(int first) const;
    // The degree of that phase, counted as usesFrom and cost would, without their vectors.
    int phaseDegree(int first);
    // The phases of laneTouches as they stand.
    void analysePhases();

    std::vector<LaneTouch> laneTouches;
    int banks;
    AccessShape shape;
    int phaseLanes;
    std::vector<Phase> parts;
    int worst = 0;
    int total = 0;
    int fewest = 0;
    // The banks any phase uses, bank b as bit b (for up to 64 banks).
    std::uint64_t used = 0;
};

// "128-bit loads are served 8 lanes a pass: 4 passes at the least, here 8 (2-way conflict)".
std::string describeRequest(const RequestAnalysis& request, const AccessShape& shape);
// What makes the request cost more than its fewest passes: "no conflict", "2-way conflict", or,
// for atomics whose updates of one word wait for each other, "2 serialised updates of one word:
// no bank conflict" (or the bank conflict among their words where there is one too).
std::string conflictWords(const RequestAnalysis& request);

} // namespace tessel
