#include "inspect/SiteView.h"

#include <algorithm>

namespace tessel {
namespace {

AccessShape shapeOf(const Inspection& inspection, const TraceRequest& request) {
    return inspection.trace.shapeOf(inspection.trace.sites[request.site]);
}

RequestAnalysis analysisOf(const Inspection& inspection, const TraceRequest& request) {
    return RequestAnalysis(request.lanes, inspection.banks, shapeOf(inspection, request));
}

std::string costText(const RequestAnalysis& r) {
    if (r.degree() == 0) {
        return "no lane takes part";
    }
    if (r.degree() == 1) {
        return "conflict-free: " + std::to_string(r.passes()) +
               (r.passes() == 1 ? " pass" : " passes");
    }
    const std::string passes = std::to_string(r.passes()) + " passes where " +
                               std::to_string(r.fewestPasses()) + " would do";
    // Atomics on one word wait for each other: said apart from a bank conflict.
    if (r.wordDegree() < r.degree()) {
        return conflictWords(r) + "; " + passes;
    }
    return std::to_string(r.degree()) + "-way bank conflict: " + passes;
}

} // namespace

std::map<int, LineFigures> figuresByLine(const Inspection& inspection, const std::string& file) {
    std::map<int, LineFigures> lines;
    for (std::size_t s = 0; s < inspection.sites.size(); ++s) {
        const SiteFigures& f = inspection.sites[s];
        if (f.site.file != file || f.site.line <= 0) {
            continue;
        }
        LineFigures& line = lines[f.site.line];
        line.worstDegree = std::max(line.worstDegree, f.cost.worstDegree);
        line.excessPasses += f.cost.excessPasses();
        line.sites.push_back(s);
    }
    return lines;
}

std::optional<std::size_t> openingSite(const Inspection& inspection) {
    std::optional<std::size_t> best;
    for (std::size_t s = 0; s < inspection.sites.size(); ++s) {
        const CostFigures& c = inspection.sites[s].cost;
        if (!best) {
            best = s;
            continue;
        }
        const CostFigures& b = inspection.sites[*best].cost;
        if (c.excessPasses() > b.excessPasses() ||
            (c.excessPasses() == b.excessPasses() && c.worstDegree > b.worstDegree)) {
            best = s;
        }
    }
    return best;
}

std::vector<std::size_t> requestsOfSite(const Inspection& inspection, std::size_t site) {
    std::vector<std::size_t> requests;
    if (site >= inspection.sites.size()) {
        return requests;
    }
    const std::size_t id = inspection.sites[site].traceSite;
    for (std::size_t r = 0; r < inspection.trace.requests.size(); ++r) {
        if (inspection.trace.requests[r].site == id) {
            requests.push_back(r);
        }
    }
    return requests;
}

std::size_t worstPlace(const Inspection& inspection, std::size_t site,
                       const std::vector<std::size_t>& requests) {
    if (site < inspection.sites.size()) {
        if (const auto& worst = inspection.sites[site].cost.worst) {
            const auto at = std::find(requests.begin(), requests.end(), worst->index);
            if (at != requests.end()) {
                return static_cast<std::size_t>(at - requests.begin());
            }
        }
    }
    return 0;
}

std::optional<std::size_t> nextConflictPlace(const Inspection& inspection,
                                             const std::vector<std::size_t>& requests,
                                             std::size_t from) {
    for (std::size_t step = 1; step <= requests.size(); ++step) {
        const std::size_t place = (from + step) % requests.size();
        const TraceRequest& request = inspection.trace.requests[requests[place]];
        if (analysisOf(inspection, request).degree() > 1) {
            return place;
        }
    }
    return std::nullopt;
}

ShownRequest shownSiteRequest(const Inspection& inspection, std::size_t site, std::size_t request) {
    const TraceRequest& r = inspection.trace.requests.at(request);
    const SharedSite& s = inspection.sites.at(site).site;
    RequestAnalysis analysis = analysisOf(inspection, r);
    const auto lanes = static_cast<std::uint32_t>(std::max(inspection.waveLanes, 1));
    const std::uint32_t waves = (inspection.threads + lanes - 1) / lanes;
    const std::string& call = inspection.sites.at(site).call;
    const std::string where = (s.file.empty() ? std::string("line ") : s.file + ":") +
                              std::to_string(s.line) +
                              (call.empty() ? std::string() : " (called from " + call + ")");
    const char* preposition = s.kind == SharedAccessKind::Load ? " from " : " to ";
    std::string caption = where + " " + sharedAccessKindName(s.kind) + preposition +
                          s.variableName + ": " + costText(analysis) + "; wave " +
                          std::to_string(r.wave) + " of " + std::to_string(waves) + ", iteration " +
                          std::to_string(r.iteration);
    if (r.workGroup != 0) {
        caption += ", work group " + std::to_string(r.workGroup);
    }
    return ShownRequest{std::move(analysis), request, r.wave * lanes, inspection.threads,
                        std::move(caption),  {}};
}

} // namespace tessel
