#include "inspect/RecordTrace.h"

#include <algorithm>
#include <array>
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
                           int waveLanes, std::uint32_t threads) {
    AccessTrace trace;
    trace.waveLanes = std::max(waveLanes, 1);
    trace.threads = threads;
    for (const SharedSite& site : scan.sites) {
        trace.sites.push_back({site.id, kindOf(site.kind), static_cast<int>(site.words),
                               SiteOrigin{std::nullopt, site.file, site.line, site.column}});
    }
    const auto lanes = static_cast<std::uint32_t>(trace.waveLanes);
    trace.requests.reserve(records.size() / lanes + 1);
    // Ordered by group, wave, the loops around, iteration, execution and site: each wave's
    // requests as it made them, as far as the records tell. A wave's lanes record one access one
    // after another, so the records fall into runs of one request; the runs are sorted (stably:
    // a lane recorded twice keeps its last record), and equal keys make one request.
    using Key = std::array<std::uint32_t, 6>;
    struct Run {
        Key key;
        std::size_t first;
        std::size_t count;
    };
    // Field by field: a call to compare memory would cost more than the fields.
    const auto same = [](const Key& a, const Key& b) {
        return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3] && a[4] == b[4] &&
               a[5] == b[5];
    };
    std::vector<Run> runs;
    runs.reserve(records.size() / lanes + 1);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const AccessRecord& r = records[i];
        // An access outside its variable was never made: it is no lane of a request.
        if (r.site >= trace.sites.size() || r.offset == AccessRecordLayout::outside) {
            continue;
        }
        const Key key{r.group, r.lane / lanes, r.context, r.iteration, r.execution, r.site};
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
        TraceRequest request;
        request.site = head.site;
        request.workGroup = head.group;
        request.wave = head.lane / lanes;
        request.iteration = head.iteration;
        request.lanes.resize(lanes);
        const Key& key = runs[at].key;
        for (; at < runs.size() && same(runs[at].key, key); ++at) {
            for (std::size_t i = runs[at].first; i < runs[at].first + runs[at].count; ++i) {
                request.lanes[records[i].lane % lanes] =
                    LaneAccess{records[i].offset, trace.sites[records[i].site].words};
            }
        }
        trace.requests.push_back(std::move(request));
    }
    return trace;
}

} // namespace tessel
