#pragma once

#include "spirv/AccessRecords.h"
#include "spirv/SharedAccessSites.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tessel {

struct InstrumentOptions {
    // Work groups 0 … recordGroups − 1 (numbered x + y·X + z·X·Y) record; the others branch past
    // the recording and pay almost nothing.
    std::uint32_t recordGroups = 4;
    AccessRecordLayout layout;
};

// A module with every shared-memory access site recording what each lane touches, and where its
// records go. The module is validated before and after: `error` says why it could not be
// instrumented (it was not valid SPIR-V, it has no compute entry point, or the rewrite did not
// validate, which is this pass's fault and said so).
struct InstrumentedModule {
    std::vector<std::uint32_t> words;
    SharedAccessScan scan;
    // The binding of the record buffer: one past every binding the module uses.
    std::uint32_t recordBinding = 0;
    std::string error;
};

// Before each site's instruction, in the recording groups, the lane appends a record (the site,
// its group, its lane, the word offset the access's indices make in its variable, how many times
// it made that site's access before) to the record buffer. The access itself is left as it was.
InstrumentedModule instrumentSharedAccesses(const std::vector<std::uint32_t>& words,
                                            const InstrumentOptions& options = {});

} // namespace tessel
