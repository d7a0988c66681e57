#include "experiments/KernelAccess.h"

#include "experiments/IndexExpression.h"
#include "experiments/KernelLoop.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace tessel {
namespace {

// The reductions halve n = S while n > 1, combining element i < m = n - n/2 with its partner,
// in chunks of PAIRS * L elements, PAIRS to a thread between two barriers; each combination is a
// load of the element and, where the partner lies below n, a load of the partner.
std::vector<std::vector<LaneWord>> reductionWords(bool consecutive, const KernelParameters& p,
                                                  int lanes, std::uint32_t first) {
    constexpr std::uint32_t pairs = reductionPairs;
    const std::uint32_t localSize = p.localSize;
    const std::uint32_t chunk = pairs * localSize;
    const auto count = static_cast<std::size_t>(lanes);
    std::vector<std::vector<LaneWord>> loads;
    for (std::uint32_t n = p.sharedSize; n > 1; n -= n / 2) {
        const std::uint32_t m = n - n / 2;
        for (std::uint32_t base = 0; base < m; base += chunk) {
            for (std::uint32_t j = 0; j < pairs; ++j) {
                std::vector<LaneWord> element(count);
                std::vector<LaneWord> partner(count);
                bool anyElement = false;
                bool anyPartner = false;
                for (std::uint32_t l = 0; l < count && first + l < localSize; ++l) {
                    const std::uint32_t i = base + j * localSize + first + l;
                    if (i >= m) {
                        continue;
                    }
                    element[l] = consecutive ? 2 * i : i;
                    anyElement = true;
                    const std::uint32_t other = consecutive ? 2 * i + 1 : i + m;
                    if (other < n) {
                        partner[l] = other;
                        anyPartner = true;
                    }
                }
                if (anyElement) {
                    loads.push_back(std::move(element));
                }
                if (anyPartner) {
                    loads.push_back(std::move(partner));
                }
            }
        }
    }
    // After the tree every thread reads the result in word 0: a broadcast.
    std::vector<LaneWord> result(count);
    for (std::uint32_t l = 0; l < count && first + l < localSize; ++l) {
        result[l] = 0u;
    }
    if (first < localSize && count > 0) {
        loads.push_back(std::move(result));
    }
    return loads;
}

// The N-body kernels: thread t starts at BASE_INDEX + STRIDE * t (0 for the broadcasts) and
// moves on by nBodyStep words a load, loopLoads loads in all.
std::vector<std::vector<LaneWord>> nBodyWords(bool broadcast, const KernelParameters& p, int lanes,
                                              std::uint32_t first) {
    constexpr std::uint32_t loadsPerThread = loopLoads;
    constexpr std::uint32_t step = nBodyStep;
    const auto count = static_cast<std::size_t>(lanes);
    std::vector<std::vector<LaneWord>> loads(loadsPerThread, std::vector<LaneWord>(count));
    for (std::uint32_t l = 0; l < count && first + l < p.localSize; ++l) {
        const std::uint32_t t = first + l;
        // Unsigned, as in the kernels: the product and sums wrap at 2^32 and stay defined.
        std::uint32_t index = broadcast ? 0u
                                        : static_cast<std::uint32_t>(p.baseIndex) +
                                              static_cast<std::uint32_t>(p.stride) * t;
        for (auto& load : loads) {
            load[l] = index % p.sharedSize;
            index += step;
        }
    }
    if (first >= p.localSize || lanes <= 0) {
        loads.clear();
    }
    return loads;
}

// The custom kernels: thread t accesses the element at the expression's value modulo the elements
// that fit the shared size in each of their loads. A thread without a value (which the choices
// never let be built) reads nothing the model could name.
std::vector<std::vector<LaneWord>> customWords(const KernelParameters& p, int lanes,
                                               std::uint32_t first) {
    constexpr std::uint32_t loadsPerThread = loopLoads;
    const IndexExpression::Parse parsed =
        IndexExpression::parse(p.expression, IndexExpression::maxCanonicalLength);
    if (!parsed.expression || first >= p.localSize || lanes <= 0 || !elementFault(p).empty()) {
        return {};
    }
    const auto count = static_cast<std::size_t>(lanes);
    std::vector<LaneWord> load(count);
    for (std::uint32_t l = 0; l < count && first + l < p.localSize; ++l) {
        const IndexExpression::Value v =
            parsed.expression->evaluate({first + l, static_cast<std::uint32_t>(p.baseIndex),
                                         static_cast<std::uint32_t>(p.stride), p.width});
        if (v.fault == IndexFault::None) {
            load[l] = v.value % p.elements();
        }
    }
    return std::vector<std::vector<LaneWord>>(loadsPerThread, load);
}

// What describes a load in the caption; loads with equal summaries read alike.
struct LoadSummary {
    int degree;
    int passes;
    int active;
    int idle;
    bool broadcast;
    bool operator==(const LoadSummary& o) const {
        return degree == o.degree && passes == o.passes && active == o.active && idle == o.idle &&
               broadcast == o.broadcast;
    }
};

// The accesses of a kernel: the custom kernels' element and access kind; the others read words.
AccessShape shapeOf(Kernel kernel, const KernelParameters& parameters, int wave) {
    return programParameters(kernel, parameters).shape(wave);
}

std::string banksIdle(const LoadAnalysis& load) {
    const int idle = load.idleBanks();
    if (idle == 0) {
        return "";
    }
    return "; " + std::to_string(idle) + " of " + std::to_string(load.bankCount()) + " banks idle";
}

} // namespace

std::vector<std::vector<LaneWord>> KernelAccess::laneWords(Kernel kernel,
                                                           const KernelParameters& parameters,
                                                           int lanes, std::uint32_t firstLane) {
    switch (kernel) {
    case Kernel::ReduceLinear:
        return reductionWords(false, parameters, lanes, firstLane);
    case Kernel::ReduceConsecutive:
        return reductionWords(true, parameters, lanes, firstLane);
    case Kernel::NBodyBroadcast:
    case Kernel::BufferBroadcast:
        return nBodyWords(true, parameters, lanes, firstLane);
    case Kernel::CustomShared:
    case Kernel::CustomBuffer:
        return customWords(parameters, lanes, firstLane);
    case Kernel::NBodyGeneralized:
    case Kernel::BufferGeneralized:
        break;
    }
    return nBodyWords(false, parameters, lanes, firstLane);
}

std::vector<std::vector<std::uint32_t>>
KernelAccess::firstWordsByLane(Kernel kernel, const KernelParameters& parameters, int lanes) {
    auto byLane = wordsByLane(laneWords(kernel, parameters, lanes));
    const auto k = static_cast<std::uint32_t>(shapeOf(kernel, parameters, 0).wordsPerElement());
    for (auto& lane : byLane) {
        for (std::uint32_t& element : lane) {
            element *= k;
        }
    }
    return byLane;
}

int KernelAccess::recordedDegree(const std::vector<std::vector<std::uint32_t>>& firstWords) const {
    const auto k = static_cast<std::uint32_t>(accessShape.wordsPerElement());
    const std::size_t lanes = static_cast<std::size_t>(std::max(accessShape.lanes(banks), 1));
    int degree = 0;
    for (std::size_t w = 0; w < waves; ++w) {
        const std::size_t base = w * lanes;
        std::vector<std::size_t> next(lanes, 0);
        for (const auto& load : laneWords(which, modelled, static_cast<int>(lanes),
                                          static_cast<std::uint32_t>(base))) {
            std::vector<LaneWord> elements(load.size());
            for (std::size_t lane = 0; lane < load.size() && base + lane < firstWords.size();
                 ++lane) {
                const auto& recorded = firstWords[base + lane];
                if (load[lane] && next[lane] < recorded.size()) {
                    elements[lane] = recorded[next[lane]++] / k;
                }
            }
            degree = std::max(degree, RequestAnalysis(elements, banks, accessShape).degree());
        }
    }
    return degree;
}

std::vector<std::vector<std::uint32_t>>
KernelAccess::wordsByLane(const std::vector<std::vector<LaneWord>>& loads) {
    std::vector<std::vector<std::uint32_t>> lanes;
    for (const auto& load : loads) {
        lanes.resize(std::max(lanes.size(), load.size()));
        for (std::size_t lane = 0; lane < load.size(); ++lane) {
            if (load[lane]) {
                lanes[lane].push_back(*load[lane]);
            }
        }
    }
    return lanes;
}

KernelAccess::KernelAccess(Kernel kernel, const KernelParameters& parameters, int bankCount,
                           int wave, std::optional<std::size_t> shownWave)
    : which(kernel), banks(bankCount), accessShape(shapeOf(kernel, parameters, wave)),
      sharedSize(parameters.sharedSize), modelled(parameters) {
    const int waveLanes = accessShape.lanes(bankCount);
    const std::size_t lanes = static_cast<std::size_t>(std::max(waveLanes, 1));
    waves = std::max<std::size_t>(1, (parameters.localSize + lanes - 1) / lanes);
    // Each wave of work group 0 in turn; the words of the one shown are kept.
    struct WaveFigures {
        std::vector<int> degrees;
        int worst = 0;
        double passes = 0.0;
        double fewest = 0.0;
        bool differ = false;
    };
    const auto analyse = [&](const std::vector<std::vector<LaneWord>>& loads) {
        WaveFigures f;
        std::optional<LoadSummary> first;
        const std::vector<LaneWord>* previous = nullptr;
        LoadSummary summary{};
        int fewestPasses = 0;
        for (const auto& load : loads) {
            // The custom kernels repeat one load: analysed once.
            if (previous == nullptr || !(*previous == load)) {
                const RequestAnalysis analysis(load, bankCount, accessShape);
                summary = {analysis.degree(), analysis.passes(), analysis.activeLanes(),
                           analysis.idleBanks(), analysis.isBroadcast()};
                fewestPasses = analysis.fewestPasses();
            }
            previous = &load;
            f.differ = f.differ || (first && !(*first == summary));
            if (!first) {
                first = summary;
            }
            f.degrees.push_back(summary.degree);
            f.worst = std::max(f.worst, summary.degree);
            f.passes += summary.passes;
            f.fewest += fewestPasses;
        }
        return f;
    };
    const auto wordsOf = [&](std::size_t w) {
        return laneWords(kernel, parameters, waveLanes, static_cast<std::uint32_t>(w * lanes));
    };
    // The N-body kernels' wave w reads wave 0's words moved on by a constant modulo the shared
    // size; where that is a multiple of the banks, every bank's words move to another bank
    // alike, so every whole wave costs what wave 0 does.
    const Experiment experiment = kernelInfo(kernel).experiment;
    const bool shiftedCopies =
        (experiment == Experiment::NBodyProblem || experiment == Experiment::BufferOnly) &&
        parameters.sharedSize % static_cast<std::uint32_t>(bankCount) == 0 &&
        parameters.localSize % lanes == 0;
    std::vector<WaveFigures> figures(waves);
    std::vector<std::vector<LaneWord>> kept;
    std::optional<std::size_t> keptWave;
    worstWaveIndex = 0;
    for (std::size_t w = 0; w < waves; ++w) {
        WaveFigures& f = figures[w];
        if (shiftedCopies && w > 0) {
            f = figures[0];
        } else {
            std::vector<std::vector<LaneWord>> loads = wordsOf(w);
            f = analyse(loads);
            const WaveFigures& best = figures[worstWaveIndex];
            const bool worse =
                w == 0 || f.worst > best.worst || (f.worst == best.worst && f.passes > best.passes);
            if (worse) {
                worstWaveIndex = w;
            }
            if (shownWave ? w == std::min(*shownWave, waves - 1) : worse) {
                kept = std::move(loads);
                keptWave = w;
            }
        }
        worst = std::max(worst, f.worst);
        // Alike for the picture where every wave's worst degree is the same: which wave is
        // shown then matters to no caption.
        wavesAlike = wavesAlike && f.worst == figures[0].worst;
        perWaveDegree.push_back(f.worst);
    }
    double allPasses = 0.0;
    double allFewest = 0.0;
    std::size_t allRequests = 0;
    for (const WaveFigures& f : figures) {
        allPasses += f.passes;
        allFewest += f.fewest;
        allRequests += f.degrees.size();
    }
    mean = allRequests == 0 ? 0.0 : allPasses / static_cast<double>(allRequests);
    meanFewest = allRequests == 0 ? 0.0 : allFewest / static_cast<double>(allRequests);
    shownWaveIndex = shownWave ? std::min(*shownWave, waves - 1) : worstWaveIndex;
    words = keptWave == shownWaveIndex ? std::move(kept) : wordsOf(shownWaveIndex);
    firstLane = static_cast<std::uint32_t>(shownWaveIndex * lanes);
    const WaveFigures& shownFigures = figures[shownWaveIndex];
    differ = shownFigures.differ;
    perLoadDegree = shownFigures.degrees;
    waveWorst = shownFigures.worst;
    waveMean = words.empty() ? 0.0 : shownFigures.passes / static_cast<double>(words.size());
}

bool KernelAccess::isPlainLoad() const {
    return accessShape.elementBits == 32 && accessShape.kind == AccessKind::Load &&
           accessShape.lanes(banks) == banks;
}

LoadAnalysis KernelAccess::load(std::size_t index) const {
    if (index >= words.size()) {
        return LoadAnalysis(std::vector<LaneWord>(static_cast<std::size_t>(banks)), banks);
    }
    return LoadAnalysis(words[index], banks);
}

RequestAnalysis KernelAccess::request(std::size_t index) const {
    return RequestAnalysis(index < words.size() ? words[index] : std::vector<LaneWord>{}, banks,
                           accessShape);
}

std::optional<std::size_t> nextConflictingLoad(const std::vector<int>& degrees, std::size_t from,
                                               bool forward) {
    const std::size_t n = degrees.size();
    for (std::size_t step = 1; step <= n; ++step) {
        const std::size_t at = forward ? (from + step) % n : (from + n - step % n) % n;
        if (degrees[at] > 1) {
            return at;
        }
    }
    return std::nullopt;
}

std::string groupedNumber(std::size_t value) {
    std::string digits = std::to_string(value);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(static_cast<std::size_t>(at), ",");
    }
    return digits;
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

std::string KernelAccess::caption(std::size_t shown) const {
    std::string text =
        isPlainLoad() ? describeLoad(load(shown)) : describeRequest(request(shown), accessShape);
    if (differ) {
        char mean[32];
        std::snprintf(mean, sizeof mean, "%.2f", waveMean);
        text = (shown == 0
                    ? std::string("first load")
                    : "load " + groupedNumber(shown + 1) + " of " + groupedNumber(words.size())) +
               ": " + text + "; over the kernel's " + groupedNumber(words.size()) +
               " loads: " + mean + " passes on average, worst " + std::to_string(waveWorst) +
               "-way";
        // The N-body kernels walk 32 words a load; the reductions' loads differ by their tree.
        const Experiment experiment = kernelInfo(which).experiment;
        const bool walks =
            experiment == Experiment::NBodyProblem || experiment == Experiment::BufferOnly;
        if (walks && sharedSize % static_cast<std::uint32_t>(banks) != 0) {
            text += " (the shared size " + std::to_string(sharedSize) +
                    " is not a multiple of the " + std::to_string(banks) +
                    " banks: each next load, 32 words on and taken modulo the shared size, "
                    "lands in another bank)";
        }
    }
    if (!wavesAlike) {
        const std::size_t lanes = static_cast<std::size_t>(std::max(accessShape.lanes(banks), 1));
        text = "wave " + std::to_string(shownWaveIndex + 1) + " of " + std::to_string(waves) +
               " shown: lanes " + std::to_string(firstLane) + "-" +
               std::to_string(firstLane + lanes - 1) +
               (shownWaveIndex == worstWaveIndex ? ", the worst" : "") + "; " + text;
    }
    if (readsBuffer()) {
        text += " (this kernel reads a storage buffer, which has no banks: shown as the same "
                "words would cost in shared memory)";
    }
    return text;
}

} // namespace tessel
