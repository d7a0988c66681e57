#include "experiments/AccessTrace.h"

#include <algorithm>

namespace tessel {
namespace {

std::string placeText(std::size_t thread, std::size_t access) {
    return "lane " + std::to_string(thread) + ", load " + std::to_string(access + 1);
}

std::size_t threadOf(const AccessTrace& trace, const TraceRequest& request, std::size_t lane) {
    return static_cast<std::size_t>(request.wave) *
               static_cast<std::size_t>(std::max(trace.waveLanes, 1)) +
           lane;
}

} // namespace

AccessTrace tracedLike(const AccessTrace& expected,
                       const std::vector<std::vector<std::uint32_t>>& firstWordsByThread,
                       std::vector<std::size_t>& used) {
    AccessTrace traced = expected;
    used.resize(std::max(used.size(), firstWordsByThread.size()), 0);
    for (TraceRequest& request : traced.requests) {
        for (std::size_t lane = 0; lane < request.lanes.size(); ++lane) {
            LaneTouch& touch = request.lanes[lane];
            if (!touch) {
                continue;
            }
            const std::size_t thread = threadOf(traced, request, lane);
            if (thread < firstWordsByThread.size() &&
                used[thread] < firstWordsByThread[thread].size()) {
                touch->firstWord = firstWordsByThread[thread][used[thread]++];
            } else {
                touch.reset();
            }
        }
    }
    return traced;
}

std::string firstDifference(const AccessTrace& expected, const AccessTrace& actual) {
    // Counted by thread, as a thread's accesses are numbered wherever they come from.
    std::vector<std::size_t> made;
    const std::size_t requests = std::max(expected.requests.size(), actual.requests.size());
    const TraceRequest none;
    for (std::size_t r = 0; r < requests; ++r) {
        const TraceRequest& a = r < expected.requests.size() ? expected.requests[r] : none;
        const TraceRequest& b = r < actual.requests.size() ? actual.requests[r] : none;
        const TraceRequest& placed = r < expected.requests.size() ? a : b;
        const AccessTrace& trace = r < expected.requests.size() ? expected : actual;
        for (std::size_t lane = 0; lane < std::max(a.lanes.size(), b.lanes.size()); ++lane) {
            const LaneAccess* x =
                lane < a.lanes.size() && a.lanes[lane] ? &*a.lanes[lane] : nullptr;
            const LaneAccess* y =
                lane < b.lanes.size() && b.lanes[lane] ? &*b.lanes[lane] : nullptr;
            if (x == nullptr && y == nullptr) {
                continue;
            }
            const std::size_t thread = threadOf(trace, placed, lane);
            made.resize(std::max(made.size(), thread + 1), 0);
            if (x == nullptr || y == nullptr || *x != *y || a.wave != b.wave) {
                return placeText(thread, made[thread]);
            }
            ++made[thread];
        }
    }
    return "";
}

std::string firstRecordLeft(const std::vector<std::vector<std::uint32_t>>& firstWordsByThread,
                            const std::vector<std::size_t>& used) {
    for (std::size_t thread = 0; thread < firstWordsByThread.size(); ++thread) {
        const std::size_t taken = thread < used.size() ? used[thread] : 0;
        if (taken < firstWordsByThread[thread].size()) {
            return placeText(thread, taken);
        }
    }
    return "";
}

} // namespace tessel
