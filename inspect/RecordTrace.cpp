#include "inspect/RecordTrace.h"

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>

namespace tessel {
namespace {

AccessKind kindOf(SharedAccessKind kind) {
    return kind == SharedAccessKind::Store    ? AccessKind::Store
           : kind == SharedAccessKind::Atomic ? AccessKind::Atomic
                                              : AccessKind::Load;
}

} // namespace

AccessTrace traceOfRecords(const SharedAccessScan& scan, const std::vector<AccessRecord>& records,
                           int waveLanes, std::uint32_t threads) {
    AccessTrace trace;
    trace.waveLanes = std::max(waveLanes, 1);
    trace.threads = threads;
    for (const SharedSite& site : scan.sites) {
        trace.sites.push_back({site.id, kindOf(site.kind), static_cast<int>(site.words),
                               SiteOrigin{std::nullopt, site.file, site.line, site.column}});
    }
    const auto lanes = static_cast<std::uint32_t>(trace.waveLanes);
    // Ordered by group, wave, iteration and site: each wave's requests as it made them, as far
    // as the records tell.
    std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>, std::size_t>
        requestOf;
    std::vector<TraceRequest> requests;
    // A wave's lanes record one access one after another: the request before is looked at first.
    std::optional<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>> lastKey;
    std::size_t lastRequest = 0;
    for (const AccessRecord& r : records) {
        if (r.site >= trace.sites.size()) {
            continue;
        }
        const auto key = std::make_tuple(r.group, r.lane / lanes, r.execution, r.site);
        if (lastKey && *lastKey == key) {
            requests[lastRequest].lanes[r.lane % lanes] =
                LaneAccess{r.offset, trace.sites[r.site].words};
            continue;
        }
        auto at = requestOf.find(key);
        if (at == requestOf.end()) {
            TraceRequest request;
            request.site = r.site;
            request.workGroup = r.group;
            request.wave = r.lane / lanes;
            request.iteration = r.execution;
            request.lanes.resize(lanes);
            at = requestOf.emplace(key, requests.size()).first;
            requests.push_back(std::move(request));
        }
        requests[at->second].lanes[r.lane % lanes] =
            LaneAccess{r.offset, trace.sites[r.site].words};
        lastKey = key;
        lastRequest = at->second;
    }
    trace.requests.reserve(requests.size());
    for (const auto& entry : requestOf) {
        trace.requests.push_back(std::move(requests[entry.second]));
    }
    return trace;
}

} // namespace tessel
