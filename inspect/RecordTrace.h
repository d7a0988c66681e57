#pragma once

#include "experiments/AccessTrace.h"
#include "spirv/AccessRecords.h"
#include "spirv/SharedAccessSites.h"

#include <cstdint>
#include <vector>

namespace tessel {

// The trace an instrumented shader's records make: a site for each access site of the module
// (its file, line and column, its kind and element words), and a request for each site, work
// group, wave and iteration, holding every lane of that wave whose record says so. waveLanes:
// the lanes of one request; threads: the work group's.
AccessTrace traceOfRecords(const SharedAccessScan& scan, const std::vector<AccessRecord>& records,
                           int waveLanes, std::uint32_t threads);

} // namespace tessel
