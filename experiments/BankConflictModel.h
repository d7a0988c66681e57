#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tessel {

// The word a lane reads in one load instruction; empty when the lane does not take part (it
// does not exist, or its branch skips the load).
using LaneWord = std::optional<std::uint32_t>;

// What one bank serves during one load instruction.
struct BankUse {
    // Distinct words, in the order of the first lane that reads each.
    std::vector<std::uint32_t> words;
    // Every lane that reads from this bank, ascending.
    std::vector<int> lanes;
};

// One load instruction of one warp against banks of 4-byte words. Lanes that read the same word
// are served together (a broadcast); distinct words in one bank are served one after another, so
// the instruction needs as many passes as the fullest bank holds distinct words.
class LoadAnalysis {
public:
    // laneWords[i] is lane i's word; bankCount is 16 or 32.
    LoadAnalysis(std::vector<LaneWord> laneWords, int bankCount);

    static int bankOfWord(std::uint32_t word, int bankCount) {
        return static_cast<int>(word % static_cast<std::uint32_t>(bankCount));
    }

    int bankCount() const { return static_cast<int>(perBank.size()); }
    const std::vector<LaneWord>& laneWords() const { return words; }
    const std::vector<BankUse>& banks() const { return perBank; }
    // The bank lane reads from, or -1 when the lane takes no part.
    int bankOfLane(int lane) const;
    // The largest number of distinct words in one bank: 1 is conflict-free, 0 means no lane
    // reads at all.
    int degree() const { return conflictDegree; }
    // Passes the access needs; one is ideal.
    int passes() const { return conflictDegree; }
    int activeLanes() const { return active; }
    int idleBanks() const;
    // More than one lane, all reading one word.
    bool isBroadcast() const;

private:
    std::vector<LaneWord> words;
    std::vector<BankUse> perBank;
    int conflictDegree = 0;
    int active = 0;
};

} // namespace tessel
