#include "experiments/KernelAccess.h"

#include "experiments/IndexExpression.h"
#include "experiments/KernelLoop.h"

#include <algorithm>
#include <memory>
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
// Each of the loopLoads loads is the same: the load, or none where nothing is read.
std::optional<std::vector<LaneWord>> customLoad(const KernelParameters& p, int lanes,
                                                std::uint32_t first) {
    const IndexExpression::Parse parsed =
        IndexExpression::parse(p.expression, IndexExpression::maxCanonicalLength);
    if (!parsed.expression || first >= p.localSize || lanes <= 0 || !elementFault(p).empty()) {
        return std::nullopt;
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
    return load;
}

std::vector<std::vector<LaneWord>> customWords(const KernelParameters& p, int lanes,
                                               std::uint32_t first) {
    std::optional<std::vector<LaneWord>> load = customLoad(p, lanes, first);
    return load ? std::vector<std::vector<LaneWord>>(loopLoads, *load)
                : std::vector<std::vector<LaneWord>>{};
}

// The accesses of a kernel: the custom kernels' element and access kind; the others read words.
AccessShape shapeOf(Kernel kernel, const KernelParameters& parameters, int wave) {
    return programParameters(kernel, parameters).shape(wave);
}

// Where a custom index put the thread: its place in the block and the expression's value, and
// the word that value is taken to modulo the shared size.
std::string customIndexLine(const IndexExpression& index, const KernelParameters& p,
                            const std::string& typed, std::uint32_t thread) {
    if (p.width == 0) {
        return "";
    }
    const IndexNames names{thread, static_cast<std::uint32_t>(p.baseIndex),
                           static_cast<std::uint32_t>(p.stride), p.width};
    const IndexExpression::Value v = index.evaluate(names);
    std::string text = "\nx = " + std::to_string(thread % names.width) +
                       ", y = " + std::to_string(thread / names.width) + ": " + typed + " = " +
                       std::to_string(v.value);
    if (v.fault == IndexFault::None && v.value >= p.sharedSize) {
        text += ", modulo the shared size " + std::to_string(p.sharedSize);
    }
    return text;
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

CostFigures KernelAccess::cost(Kernel kernel, const KernelParameters& parameters, int bankCount,
                               int wave) {
    const AccessShape shape = shapeOf(kernel, parameters, wave);
    const int lanes = std::max(shape.lanes(bankCount), 1);
    const auto waves =
        std::max<std::size_t>(1, (parameters.localSize + static_cast<std::size_t>(lanes) - 1) /
                                     static_cast<std::size_t>(lanes));
    const int k = shape.wordsPerElement();
    const bool custom = kernelInfo(kernel).inputs == KernelInputs::Expression;
    CostFigures figures;
    for (std::size_t w = 0; w < waves; ++w) {
        const auto first = static_cast<std::uint32_t>(w * static_cast<std::size_t>(lanes));
        // Runs of equal loads, each analysed once: the custom kernels' loads are all one.
        std::vector<std::vector<LaneWord>> loads;
        std::size_t repeats = 1;
        if (custom) {
            if (auto load = customLoad(parameters, lanes, first)) {
                loads.push_back(std::move(*load));
                repeats = loopLoads;
            }
        } else {
            loads = laneWords(kernel, parameters, lanes, first);
        }
        std::optional<RequestAnalysis> analysed;
        for (std::size_t n = 0; n < loads.size(); ++n) {
            if (n == 0 || loads[n] != loads[n - 1]) {
                analysed.emplace(touchesOfElements(loads[n], k), bankCount, shape);
            }
            figures.add(*analysed, RequestRef{0, static_cast<std::uint32_t>(w), n}, repeats);
        }
    }
    return figures;
}

AccessTrace KernelAccess::waveTrace(std::size_t wave) const {
    const int lanes = std::max(accessShape.lanes(banks), 1);
    const int k = accessShape.wordsPerElement();
    AccessTrace trace;
    trace.waveLanes = lanes;
    trace.threads = modelled.localSize;
    const auto loads = laneWords(
        which, modelled, lanes, static_cast<std::uint32_t>(wave * static_cast<std::size_t>(lanes)));
    trace.sites.reserve(loads.size());
    trace.requests.reserve(loads.size());
    for (std::size_t n = 0; n < loads.size(); ++n) {
        trace.sites.push_back({n, accessShape.kind, k, SiteOrigin{n, {}, 0, 0, {}}});
        trace.requests.push_back(
            {n, 0, static_cast<std::uint32_t>(wave), touchesOfElements(loads[n], k)});
    }
    return trace;
}

KernelAccess::Recorded
KernelAccess::compare(const std::vector<std::vector<std::uint32_t>>& firstWords) const {
    Recorded recorded;
    std::vector<std::size_t> used;
    for (std::size_t w = 0; w < waves; ++w) {
        const AccessTrace expected = waveTrace(w);
        const AccessTrace traced = tracedLike(expected, firstWords, used);
        if (recorded.difference.empty()) {
            recorded.difference = firstDifference(expected, traced);
        }
        recorded.degree = std::max(recorded.degree, summarise(traced, banks).whole.worstDegree);
    }
    if (recorded.difference.empty()) {
        recorded.difference = firstRecordLeft(firstWords, used);
    }
    return recorded;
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
    const std::size_t lanes = static_cast<std::size_t>(std::max(accessShape.lanes(bankCount), 1));
    waves = std::max<std::size_t>(1, (parameters.localSize + lanes - 1) / lanes);
    // The N-body kernels' wave w reads wave 0's words moved on by a constant modulo the shared
    // size; where that is a multiple of the banks, every bank's words move to another bank
    // alike, so every whole wave costs what wave 0 does.
    const Experiment experiment = kernelInfo(kernel).experiment;
    const bool shiftedCopies =
        (experiment == Experiment::NBodyProblem || experiment == Experiment::BufferOnly) &&
        parameters.sharedSize % static_cast<std::uint32_t>(bankCount) == 0 &&
        parameters.localSize % lanes == 0;
    // Each wave of work group 0 in turn; the trace of the one shown is kept.
    std::vector<TraceSummary> figures(waves);
    std::optional<std::size_t> keptWave;
    worstWaveIndex = 0;
    for (std::size_t w = 0; w < waves; ++w) {
        TraceSummary& f = figures[w];
        if (shiftedCopies && w > 0) {
            f = figures[0];
        } else {
            AccessTrace trace = waveTrace(w);
            f = summarise(trace, bankCount);
            const CostFigures& best = figures[worstWaveIndex].whole;
            const bool worse =
                w == 0 || f.whole.worstDegree > best.worstDegree ||
                (f.whole.worstDegree == best.worstDegree && f.whole.passes > best.passes);
            if (worse) {
                worstWaveIndex = w;
            }
            if (shownWave ? w == std::min(*shownWave, waves - 1) : worse) {
                shownTrace = std::move(trace);
                keptWave = w;
            }
        }
        whole.merge(f);
        // Alike for the picture where every wave's worst degree is the same: which wave is
        // shown then matters to no caption.
        wavesAlike = wavesAlike && f.whole.worstDegree == figures[0].whole.worstDegree;
        perWaveDegree.push_back(f.whole.worstDegree);
    }
    shownWaveIndex = shownWave ? std::min(*shownWave, waves - 1) : worstWaveIndex;
    if (keptWave != shownWaveIndex) {
        shownTrace = waveTrace(shownWaveIndex);
    }
    firstLane = static_cast<std::uint32_t>(shownWaveIndex * lanes);
    shownSummary = std::move(figures[shownWaveIndex]);
}

std::vector<std::vector<LaneWord>> KernelAccess::loadWords() const {
    const auto k = static_cast<std::uint32_t>(accessShape.wordsPerElement());
    std::vector<std::vector<LaneWord>> loads;
    loads.reserve(shownTrace.requests.size());
    for (const TraceRequest& request : shownTrace.requests) {
        std::vector<LaneWord> elements(request.lanes.size());
        for (std::size_t lane = 0; lane < elements.size(); ++lane) {
            if (request.lanes[lane]) {
                elements[lane] = request.lanes[lane]->firstWord / k;
            }
        }
        loads.push_back(std::move(elements));
    }
    return loads;
}

LoadAnalysis KernelAccess::load(std::size_t index) const {
    std::vector<LaneWord> words(static_cast<std::size_t>(banks));
    if (index < shownTrace.requests.size()) {
        const auto& lanes = shownTrace.requests[index].lanes;
        words.assign(lanes.size(), std::nullopt);
        for (std::size_t lane = 0; lane < lanes.size(); ++lane) {
            if (lanes[lane]) {
                words[lane] = lanes[lane]->firstWord;
            }
        }
    }
    return LoadAnalysis(words, banks);
}

RequestAnalysis KernelAccess::request(std::size_t index) const {
    return RequestAnalysis(index < shownTrace.requests.size() ? shownTrace.requests[index].lanes
                                                              : std::vector<LaneTouch>{},
                           banks, accessShape);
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

std::string KernelAccess::caption(std::size_t shown) const {
    const RequestAnalysis shownRequest = request(shown);
    CaptionFacts facts;
    facts.request = &shownRequest;
    facts.shown = shown;
    facts.wave = &shownSummary;
    // The N-body kernels walk 32 words a load; the reductions' loads differ by their tree.
    const Experiment experiment = kernelInfo(which).experiment;
    const bool walks =
        experiment == Experiment::NBodyProblem || experiment == Experiment::BufferOnly;
    if (walks && sharedSize % static_cast<std::uint32_t>(banks) != 0) {
        facts.whyRequestsDiffer = "the shared size " + std::to_string(sharedSize) +
                                  " is not a multiple of the " + std::to_string(banks) +
                                  " banks: each next load, 32 words on and taken modulo the "
                                  "shared size, lands in another bank";
    }
    facts.waves = waves;
    facts.shownWave = shownWaveIndex;
    facts.worstWave = worstWaveIndex;
    facts.firstLane = firstLane;
    facts.wavesAlike = wavesAlike;
    if (readsBuffer()) {
        facts.sourceNote = "this kernel reads a storage buffer, which has no banks: shown as the "
                           "same words would cost in shared memory";
    }
    return captionOf(facts);
}

ShownRequest KernelAccess::shownRequest(std::size_t shown, const std::string& typedIndex) const {
    const std::size_t count = loadCount();
    const std::size_t index = std::min<std::size_t>(shown, count == 0 ? 0 : count - 1);
    ShownRequest view{request(index), index, firstLane, modelled.localSize, caption(index), {}};
    const bool custom = kernelInfo(which).inputs == KernelInputs::Expression;
    if (custom) {
        view.caption =
            typedIndex + ", width " + std::to_string(modelled.width) + ": " + view.caption;
    }
    // Parsed once for every tooltip.
    std::shared_ptr<const IndexExpression> parsedIndex;
    if (custom) {
        if (auto expression = IndexExpression::parse(typedIndex).expression) {
            parsedIndex = std::make_shared<const IndexExpression>(std::move(*expression));
        }
    }
    const bool buffer = readsBuffer();
    if (parsedIndex || buffer) {
        view.laneNote = [parsedIndex, buffer, p = modelled, typedIndex](std::uint32_t thread) {
            std::string text =
                parsedIndex ? customIndexLine(*parsedIndex, p, typedIndex, thread) : "";
            if (buffer) {
                text += "\n(from a storage buffer, which has no banks)";
            }
            return text;
        };
    }
    return view;
}
} // namespace tessel
