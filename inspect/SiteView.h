#pragma once

#include "inspect/Inspection.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tessel {

// A source line's sites together: the worst degree among them and their excess passes.
struct LineFigures {
    int worstDegree = 0;
    std::uint64_t excessPasses = 0;
    // Indices into Inspection::sites.
    std::vector<std::size_t> sites;
};

// The lines of the file inspected that hold a shared access, by line number; sites in other
// files (an included one) are left to their own file.
std::map<int, LineFigures> figuresByLine(const Inspection& inspection, const std::string& file);

// The site to open on: the most excess passes, then the worst degree, then the first; none
// without sites.
std::optional<std::size_t> openingSite(const Inspection& inspection);

// The requests of a site (an index into Inspection::sites) in the trace's order: indices into
// Inspection::trace.requests.
std::vector<std::size_t> requestsOfSite(const Inspection& inspection, std::size_t site);

// Among a site's requests (as requestsOfSite gives them), the place of its worst, and of the
// next one after `from` with a conflict, wrapping round; none where no request conflicts.
std::size_t worstPlace(const Inspection& inspection, std::size_t site,
                       const std::vector<std::size_t>& requests);
std::optional<std::size_t> nextConflictPlace(const Inspection& inspection,
                                             const std::vector<std::size_t>& requests,
                                             std::size_t from);

// One request of a site as the picture draws it: its lanes, the work group's threads of its
// wave, and the caption "transpose.comp:13 load from tile: 32-way bank conflict: 32 passes
// where 1 would do; wave 0 of 32, iteration 0".
ShownRequest shownSiteRequest(const Inspection& inspection, std::size_t site, std::size_t request);

} // namespace tessel
