#include "experiments/BankConflictModel.h"

#include <algorithm>

namespace tessel {

LoadAnalysis::LoadAnalysis(std::vector<LaneWord> laneWords, int bankCount)
    : words(std::move(laneWords)), perBank(static_cast<std::size_t>(std::max(bankCount, 1))) {
    for (std::size_t lane = 0; lane < words.size(); ++lane) {
        if (!words[lane]) {
            continue;
        }
        ++active;
        const std::uint32_t word = *words[lane];
        BankUse& bank = perBank[static_cast<std::size_t>(bankOfWord(word, this->bankCount()))];
        bank.lanes.push_back(static_cast<int>(lane));
        if (std::find(bank.words.begin(), bank.words.end(), word) == bank.words.end()) {
            bank.words.push_back(word);
        }
    }
    for (const BankUse& bank : perBank) {
        conflictDegree = std::max(conflictDegree, static_cast<int>(bank.words.size()));
    }
}

int LoadAnalysis::bankOfLane(int lane) const {
    if (lane < 0 || static_cast<std::size_t>(lane) >= words.size() ||
        !words[static_cast<std::size_t>(lane)]) {
        return -1;
    }
    return bankOfWord(*words[static_cast<std::size_t>(lane)], bankCount());
}

int LoadAnalysis::idleBanks() const {
    return static_cast<int>(std::count_if(perBank.begin(), perBank.end(),
                                          [](const BankUse& bank) { return bank.lanes.empty(); }));
}

bool LoadAnalysis::isBroadcast() const {
    if (active < 2) {
        return false;
    }
    int banksUsed = 0;
    for (const BankUse& bank : perBank) {
        if (!bank.lanes.empty()) {
            ++banksUsed;
            if (bank.words.size() != 1) {
                return false;
            }
        }
    }
    return banksUsed == 1;
}

} // namespace tessel
