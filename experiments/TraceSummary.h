#pragma once

#include "experiments/AccessTrace.h"
#include "experiments/RequestModel.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessel {

// Which request of a trace: its work group and wave, and its place among the trace's requests.
struct RequestRef {
    std::uint32_t workGroup = 0;
    std::uint32_t wave = 0;
    std::size_t index = 0;
};

// What some requests cost together.
struct CostFigures {
    std::size_t requests = 0;
    // The worst request's degree, 0 without requests.
    int worstDegree = 0;
    std::uint64_t passes = 0;
    std::uint64_t fewestPasses = 0;
    // The worst request: the highest degree, then the most passes, the first of those.
    std::optional<RequestRef> worst;
    int worstPasses = 0;
    // The fewest passes the worst request could take.
    int worstFewest = 0;

    double meanPasses() const;
    double meanFewestPasses() const;
    // The passes spent over the fewest the requests could take.
    std::uint64_t excessPasses() const { return passes - fewestPasses; }

    // The request made `count` times over; the first of them is the worst's reference.
    void add(const RequestAnalysis& request, const RequestRef& ref, std::size_t count = 1);
    void merge(const CostFigures& other);
};

// What one site's requests cost.
struct SiteSummary {
    AccessSite site;
    CostFigures cost;
};

// What a trace's requests cost, site by site and all together, and each request's degree (for
// stepping from one conflict to the next).
struct TraceSummary {
    std::vector<SiteSummary> sites;
    CostFigures whole;
    // Each request's degree, in the trace's order: of the trace summarised, not of merged ones.
    std::vector<int> degrees;
    // Whether the requests are not all alike in degree, passes, lanes taking part, banks idle and
    // broadcast.
    bool requestsDiffer = false;

    // Adds another trace's summary: its sites' figures to those with the same id.
    void merge(const TraceSummary& other);

    // What tells one request's look from another's, for requestsDiffer.
    struct Look {
        int degree = 0;
        int passes = 0;
        int active = 0;
        int idle = 0;
        bool broadcast = false;
        bool operator==(const Look& o) const {
            return degree == o.degree && passes == o.passes && active == o.active &&
                   idle == o.idle && broadcast == o.broadcast;
        }
        bool operator!=(const Look& o) const { return !(*this == o); }
    };
    std::optional<Look> firstLook;
};

// A trace's requests analysed on bankCount banks. A request that touches what the one before it of
// the same site touched is analysed once.
TraceSummary summarise(const AccessTrace& trace, int bankCount);

// What a caption says around the request shown: where it stands among its wave's requests, which
// wave it is, and what the source adds. Every caption of the program is written from these.
struct CaptionFacts {
    // The request shown, and its place among the requests of its wave (from 0).
    const RequestAnalysis* request = nullptr;
    std::size_t shown = 0;
    // The shown wave's summary, for the mean and worst where its requests differ.
    const TraceSummary* wave = nullptr;
    // Why the requests differ, in a parenthesis after their figures; empty for none.
    std::string whyRequestsDiffer;
    // The waves of the work group, the one shown, its first lane and lanes, and the worst; a wave
    // is named only where the waves do not all cost alike.
    std::size_t waves = 1;
    std::size_t shownWave = 0;
    std::size_t worstWave = 0;
    std::uint32_t firstLane = 0;
    bool wavesAlike = true;
    // Said after everything else, in a parenthesis; empty for none.
    std::string sourceNote;
};

// "2-way bank conflict: 2 passes instead of 1; 8 of 16 banks idle" for a request of 32-bit loads by
// as many lanes as banks, describeRequest's text otherwise, with the facts around it.
std::string captionOf(const CaptionFacts& facts);

// "2-way bank conflict: 2 passes instead of 1; 8 of 16 banks idle" and its kin, for a load of one
// word a lane by as many lanes as banks.
std::string describePlainLoad(const RequestAnalysis& request);

// One request of a trace as a picture shows it, with what its source says of it.
struct ShownRequest {
    RequestAnalysis request;
    // The request's place among its wave's requests.
    std::size_t index = 0;
    // The work group's thread of lane 0, and its threads: a lane past them does not exist.
    std::uint32_t firstThread = 0;
    std::uint32_t threads = 0;
    std::string caption;
    // What the source adds to a thread's tooltip, each line after a line break; may be empty.
    std::function<std::string(std::uint32_t thread)> laneNote;
};

// A count with thousands separated by commas: "4,096".
std::string groupedNumber(std::size_t value);

} // namespace tessel
