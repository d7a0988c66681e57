#pragma once

#include "experiments/AccessTrace.h"
#include "spirv/RecordSchema.h"
#include "spirv/CallPaths.h"
#include "spirv/SharedAccessSites.h"

#include <cstdint>
#include <vector>

namespace tessel {

// The trace an instrumented shader's records make. A site of the trace is a site of the module
// reached by one call path (the path's call sites in its origin's `call`; a site no record names
// is there once, by no path), in the module's order of sites, then of paths. A request is what
// one wave of one group made at one dynamic point: the same call path, the same iteration of
// every loop around, the same execution since; it holds every lane of that wave whose record says
// so. waveLanes: the lanes of one request; threads: the work group's. traceSites, where given,
// gets the module's site and the call path of each trace site.
struct RecordedSite {
    std::size_t site = 0;
    std::vector<const CallSite*> calls;
};
AccessTrace traceOfRecords(const SharedAccessScan& scan, const std::vector<AccessRecord>& records,
                           int waveLanes, std::uint32_t threads, const CallPaths* paths = nullptr,
                           std::vector<RecordedSite>* traceSites = nullptr);

} // namespace tessel
