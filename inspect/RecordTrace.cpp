#include "inspect/RecordTrace.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>

namespace tessel {
namespace {

AccessKind kindOf(SharedAccessKind kind) {
    return kind == SharedAccessKind::Store    ? AccessKind::Store
           : kind == SharedAccessKind::Atomic ? AccessKind::Atomic
                                              : AccessKind::Load;
}

} // namespace

AccessTrace traceOfRecords(const SharedAccessScan& scan, const std::vector<AccessRecord>& records,
                           int waveLanes, std::uint32_t threads, const CallPaths* paths,
                           std::vector<RecordedSite>* traceSites) {
    AccessTrace trace;
    trace.waveLanes = std::max(waveLanes, 1);
    trace.threads = threads;
    // The (site, path) pairs the records name, in order; a site without records once.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::size_t> traceSite;
    for (const AccessRecord& r : records) {
        if (r.site < scan.sites.size()) {
            traceSite.emplace(std::pair{r.site, r.path}, 0);
        }
    }
    std::vector<RecordedSite> sourceOf;
    for (const SharedSite& site : scan.sites) {
        const auto id = static_cast<std::uint32_t>(site.id);
        auto first = traceSite.lower_bound({id, 0});
        const bool recorded = first != traceSite.end() && first->first.first == id;
        const auto add = [&](std::uint32_t path, bool named) {
            SiteOrigin origin{std::nullopt, site.file, site.line, site.column, {}};
            RecordedSite recorded{site.id, {}};
            if (named && paths != nullptr) {
                recorded.calls = paths->path(site.function, path);
                origin.call = paths->describe(recorded.calls);
            }
            trace.sites.push_back(
                {trace.sites.size(), kindOf(site.kind), static_cast<int>(site.words), origin});
            sourceOf.push_back(std::move(recorded));
        };
        if (!recorded) {
            add(0, false);
            continue;
        }
        for (; first != traceSite.end() && first->first.first == id; ++first) {
            first->second = trace.sites.size();
            add(first->first.second, true);
        }
    }
    const auto lanes = static_cast<std::uint32_t>(trace.waveLanes);
    trace.requests.reserve(records.size() / lanes + 1);
    // Ordered by group, wave, the loops around, iteration, execution and trace site: each wave's
    // requests as it made them, as far as the records tell. A wave's lanes record one access one
    // after another, so the records fall into runs of one request; the runs are sorted (stably:
    // a lane recorded twice keeps its last record), and equal keys make one request.
    using Key = std::array<std::uint32_t, 7>;
    struct Run {
        Key key;
        std::size_t first;
        std::size_t count;
    };
    // Field by field: a call to compare memory would cost more than the fields.
    const auto same = [](const Key& a, const Key& b) {
        return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3] && a[4] == b[4] &&
               a[5] == b[5] && a[6] == b[6];
    };
    std::vector<Run> runs;
    runs.reserve(records.size() / lanes + 1);
    // The last (site, path) looked up, as runs of one request repeat it.
    std::pair<std::uint32_t, std::uint32_t> lastPair{0xFFFFFFFFu, 0};
    std::uint32_t lastSite = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const AccessRecord& r = records[i];
        // An access outside its variable was never made: it is no lane of a request.
        if (r.site >= scan.sites.size() || r.offset == RecordSchema::outside) {
            continue;
        }
        if (lastPair != std::pair{r.site, r.path}) {
            lastPair = {r.site, r.path};
            lastSite = static_cast<std::uint32_t>(traceSite.at(lastPair));
        }
        const Key key{r.group,     r.lane / lanes, r.context, r.chain,
                      r.iteration, r.execution,    lastSite};
        if (!runs.empty() && same(runs.back().key, key) &&
            runs.back().first + runs.back().count == i) {
            ++runs.back().count;
        } else {
            runs.push_back({key, i, 1});
        }
    }
    std::stable_sort(runs.begin(), runs.end(),
                     [](const Run& a, const Run& b) { return a.key < b.key; });
    for (std::size_t at = 0; at < runs.size();) {
        const AccessRecord& head = records[runs[at].first];
        const Key& key = runs[at].key;
        TraceRequest request;
        request.site = key[6];
        request.workGroup = head.group;
        request.wave = head.lane / lanes;
        request.iteration = head.iteration;
        request.lanes.resize(lanes);
        const int words = trace.sites[key[6]].words;
        for (; at < runs.size() && same(runs[at].key, key); ++at) {
            for (std::size_t i = runs[at].first; i < runs[at].first + runs[at].count; ++i) {
                request.lanes[records[i].lane % lanes] = LaneAccess{records[i].offset, words};
            }
        }
        trace.requests.push_back(std::move(request));
    }
    if (traceSites != nullptr) {
        *traceSites = std::move(sourceOf);
    }
    return trace;
}

} // namespace tessel
