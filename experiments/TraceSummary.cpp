#include "experiments/TraceSummary.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

namespace tessel {
namespace {

TraceSummary::Look lookOf(const RequestAnalysis& request) {
    return {request.degree(), request.passes(), request.activeLanes(), request.idleBanks(),
            request.isBroadcast()};
}

std::string banksIdle(const RequestAnalysis& request) {
    const int idle = request.idleBanks();
    if (idle == 0) {
        return "";
    }
    return "; " + std::to_string(idle) + " of " + std::to_string(request.bankCount()) +
           " banks idle";
}

bool isPlain(const RequestAnalysis& request) {
    const AccessShape& shape = request.accessShape();
    return shape.elementBits == 32 && shape.kind == AccessKind::Load &&
           request.laneCount() == request.bankCount();
}

} // namespace

double CostFigures::meanPasses() const {
    return requests == 0 ? 0.0 : static_cast<double>(passes) / static_cast<double>(requests);
}

double CostFigures::meanFewestPasses() const {
    return requests == 0 ? 0.0 : static_cast<double>(fewestPasses) / static_cast<double>(requests);
}

void CostFigures::add(const RequestAnalysis& request, const RequestRef& ref, std::size_t count) {
    if (count == 0) {
        return;
    }
    requests += count;
    passes += static_cast<std::uint64_t>(request.passes()) * count;
    fewestPasses += static_cast<std::uint64_t>(request.fewestPasses()) * count;
    if (!worst || request.degree() > worstDegree ||
        (request.degree() == worstDegree && request.passes() > worstPasses)) {
        worst = ref;
        worstDegree = request.degree();
        worstPasses = request.passes();
        worstFewest = request.fewestPasses();
    }
}

void CostFigures::merge(const CostFigures& other) {
    requests += other.requests;
    passes += other.passes;
    fewestPasses += other.fewestPasses;
    if (other.worst && (!worst || other.worstDegree > worstDegree ||
                        (other.worstDegree == worstDegree && other.worstPasses > worstPasses))) {
        worst = other.worst;
        worstDegree = other.worstDegree;
        worstPasses = other.worstPasses;
        worstFewest = other.worstFewest;
    }
}

void TraceSummary::merge(const TraceSummary& other) {
    // Indexed once: the model's waves have a site a load, thousands of them, merged wave by wave.
    std::unordered_map<std::size_t, std::size_t> siteAt;
    for (std::size_t i = 0; i < sites.size(); ++i) {
        siteAt.emplace(sites[i].site.id, i);
    }
    for (const SiteSummary& theirs : other.sites) {
        const auto mine = siteAt.find(theirs.site.id);
        if (mine == siteAt.end()) {
            siteAt.emplace(theirs.site.id, sites.size());
            sites.push_back(theirs);
        } else {
            sites[mine->second].cost.merge(theirs.cost);
        }
    }
    whole.merge(other.whole);
    requestsDiffer = requestsDiffer || other.requestsDiffer ||
                     (firstLook && other.firstLook && *firstLook != *other.firstLook);
    if (!firstLook) {
        firstLook = other.firstLook;
    }
}

TraceSummary summarise(const AccessTrace& trace, int bankCount) {
    TraceSummary summary;
    for (const AccessSite& site : trace.sites) {
        summary.sites.push_back({site, {}});
    }
    // A loop's repeated access is analysed once.
    const TraceRequest* previous = nullptr;
    std::optional<RequestAnalysis> analysed;
    for (std::size_t i = 0; i < trace.requests.size(); ++i) {
        const TraceRequest& request = trace.requests[i];
        if (request.site >= trace.sites.size()) {
            continue;
        }
        const AccessSite& site = trace.sites[request.site];
        const AccessShape shape = trace.shapeOf(site);
        if (!analysed) {
            analysed.emplace(request.lanes, bankCount, shape);
        } else if (previous == nullptr || analysed->accessShape() != shape ||
                   previous->lanes != request.lanes) {
            analysed->analyse(request.lanes, bankCount, shape);
        }
        previous = &request;
        const RequestAnalysis& analysis = *analysed;
        const RequestRef ref{request.workGroup, request.wave, i};
        summary.whole.add(analysis, ref);
        summary.sites[request.site].cost.add(analysis, ref);
        summary.degrees.push_back(analysis.degree());
        const TraceSummary::Look look = lookOf(analysis);
        summary.requestsDiffer =
            summary.requestsDiffer || (summary.firstLook && *summary.firstLook != look);
        if (!summary.firstLook) {
            summary.firstLook = look;
        }
    }
    return summary;
}

std::string describePlainLoad(const RequestAnalysis& request) {
    const int degree = request.degree();
    if (degree == 0) {
        return "no lane of the warp reads in this load";
    }
    if (request.isBroadcast()) {
        const bool all = request.activeLanes() == request.laneCount();
        return "no conflict: one word broadcast to " +
               (all ? std::string("all threads")
                    : std::to_string(request.activeLanes()) + " threads");
    }
    if (degree == 1) {
        return "no conflict: 1 pass" + banksIdle(request);
    }
    const std::string d = std::to_string(degree);
    return d + "-way bank conflict: " + d + " passes instead of 1" + banksIdle(request);
}

std::string captionOf(const CaptionFacts& facts) {
    static const RequestAnalysis none(std::vector<LaneTouch>{}, 16, AccessShape{});
    const RequestAnalysis& request = facts.request != nullptr ? *facts.request : none;
    std::string text = isPlain(request) ? describePlainLoad(request)
                                        : describeRequest(request, request.accessShape());
    const std::size_t count = facts.wave != nullptr ? facts.wave->whole.requests : 0;
    if (facts.wave != nullptr && facts.wave->requestsDiffer) {
        char mean[32];
        std::snprintf(mean, sizeof mean, "%.2f", facts.wave->whole.meanPasses());
        text = (facts.shown == 0
                    ? std::string("first load")
                    : "load " + groupedNumber(facts.shown + 1) + " of " + groupedNumber(count)) +
               ": " + text + "; over the kernel's " + groupedNumber(count) + " loads: " + mean +
               " passes on average, worst " + std::to_string(facts.wave->whole.worstDegree) +
               "-way";
        if (!facts.whyRequestsDiffer.empty()) {
            text += " (" + facts.whyRequestsDiffer + ")";
        }
    }
    if (!facts.wavesAlike) {
        const auto lanes = static_cast<std::uint32_t>(std::max(request.laneCount(), 1));
        text = "wave " + std::to_string(facts.shownWave + 1) + " of " +
               std::to_string(facts.waves) + " shown: lanes " + std::to_string(facts.firstLane) +
               "-" + std::to_string(facts.firstLane + lanes - 1) +
               (facts.shownWave == facts.worstWave ? ", the worst" : "") + "; " + text;
    }
    if (!facts.sourceNote.empty()) {
        text += " (" + facts.sourceNote + ")";
    }
    return text;
}

std::string groupedNumber(std::size_t value) {
    std::string digits = std::to_string(value);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(static_cast<std::size_t>(at), ",");
    }
    return digits;
}

} // namespace tessel
