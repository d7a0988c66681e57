#include "measure/TimingEngine.h"

namespace tessel {

TimingEngine::TimingEngine(DispatchClock& clock) : clock(clock) {}

void TimingEngine::issue(Program program, bool reference, std::uint32_t groups) {
    // The ring's slots are used in turn: the one needed next is the oldest's when all are taken.
    if (inFlight.size() >= clock.slots()) {
        readOldest(true);
    }
    const std::size_t slot = static_cast<std::size_t>(issued++ % clock.slots());
    clock.start(slot, program, groups);
    const std::uint64_t stepNumber = frontStep + steps.size() - 1;
    inFlight.push_back({slot, stepNumber, reference});
    ++steps.back().unread;
}

bool TimingEngine::readOldest(bool wait) {
    if (inFlight.empty()) {
        return false;
    }
    const Dispatch oldest = inFlight.front();
    if (!wait && !clock.ready(oldest.slot)) {
        return false;
    }
    const auto ms = static_cast<float>(clock.readMs(oldest.slot));
    inFlight.pop_front();
    Step& step = steps[static_cast<std::size_t>(oldest.step - frontStep)];
    --step.unread;
    if (oldest.dropped) {
        // Half a pair that input interrupted: read only to free its slot.
        finishSteps();
        return true;
    }
    (oldest.reference ? step.referenceMs : step.kernelMs).push_back(ms);
    readMs += static_cast<double>(ms);
    ++readDispatches;
    finishSteps();
    return true;
}

void TimingEngine::finishSteps() {
    while (!steps.empty() && steps.front().complete && steps.front().unread == 0) {
        const Step& done = steps.front();
        if (done.pairs > 0) {
            timings.addStep(done.kernelMs, done.referenceMs);
            lastPairs = done.pairs;
        }
        steps.pop_front();
        ++frontStep;
    }
}

void TimingEngine::collect(bool wait) {
    while (readOldest(wait)) {
    }
    finishSteps();
}

double TimingEngine::pairEstimateMs(bool withReference) {
    const std::uint64_t perPair = withReference ? 2 : 1;
    while (readDispatches < perPair && readOldest(true)) {
    }
    return readDispatches == 0
               ? 0.0
               : readMs / static_cast<double>(readDispatches) * static_cast<double>(perPair);
}

bool TimingEngine::advance(Program kernel, std::uint32_t kernelGroups, Program reference,
                           std::uint32_t referenceGroups, int pairs, float budgetMs,
                           const Interruption& interrupted) {
    if (steps.empty() || steps.back().complete) {
        steps.emplace_back();
    }
    const auto wanted = [&interrupted](bool pairUnderWay) {
        return interrupted && interrupted(pairUnderWay);
    };
    // A dispatch may take seconds (a slow kernel on a software renderer): input waits for the one
    // under way at most, so it is asked before every dispatch, warm-ups included.
    for (const Program program : {kernel, reference}) {
        if (program != 0 && kernelGroups > 0 && referenceGroups > 0 && !isWarm(program)) {
            if (wanted(false)) {
                return false;
            }
            // One work group makes the machine code as all of them would, in a fraction of the
            // time: on llvmpipe a whole dispatch was a tenth of a second more before the first
            // timed one.
            clock.warmUp(program, 1);
            warmed.insert(program);
        }
    }
    while (steps.back().pairs < pairs) {
        if (wanted(false)) {
            return false;
        }
        if (steps.back().pairs > 0) {
            const double projected =
                pairEstimateMs(reference != 0) * static_cast<double>(steps.back().pairs + 1);
            if (projected > static_cast<double>(budgetMs)) {
                break;
            }
        }
        const bool referenceLeads = reference != 0 && referenceFirst;
        const Program first = referenceLeads ? reference : kernel;
        issue(first, referenceLeads, referenceLeads ? referenceGroups : kernelGroups);
        if (reference != 0) {
            if (wanted(true)) {
                // The pair is dropped, not finished: its half under way is read and forgotten,
                // and the next call begins a new pair with the same lead.
                inFlight.back().dropped = true;
                collect();
                return false;
            }
            const Program second = referenceLeads ? kernel : reference;
            issue(second, !referenceLeads, referenceLeads ? kernelGroups : referenceGroups);
        }
        referenceFirst = !referenceFirst;
        ++steps.back().pairs;
        collect();
    }
    steps.back().complete = true;
    collect();
    return true;
}

int TimingEngine::step(Program kernel, Program reference, std::uint32_t groups, int pairs,
                       float budgetMs, const std::atomic<bool>* stop) {
    const auto stopped = [stop](bool) { return stop != nullptr && stop->load(); };
    if (!advance(kernel, reference, groups, pairs, budgetMs, stopped)) {
        steps.back().complete = true;
    }
    const int timed = steps.back().pairs;
    collect(true);
    return timed;
}

std::size_t TimingEngine::pairsPending() const {
    std::size_t pending = 0;
    for (const Step& s : steps) {
        pending += static_cast<std::size_t>(s.pairs);
    }
    return pending;
}

int TimingEngine::pairsOfStepUnderWay() const {
    return !steps.empty() && !steps.back().complete ? steps.back().pairs : 0;
}

void TimingEngine::restart() {
    steps.clear();
    inFlight.clear();
    frontStep = 0;
    readMs = 0.0;
    readDispatches = 0;
    lastPairs = 0;
    timings.clear();
}

} // namespace tessel
