#pragma once

#include "spirv/CallPaths.h"
#include "spirv/RecordSchema.h"
#include "spirv/SharedAccessSites.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessel {

struct InstrumentOptions {
    // The most work groups that may record (numbered x + y·X + z·X·Y), and a group's lanes: the
    // header keeps each recording lane's count of records. How many groups do record, and how
    // many records the buffer holds, the host sets in the header before each run; the groups
    // past them branch past the recording and pay almost nothing.
    std::uint32_t recordGroups = 4;
    std::uint32_t threads = 0;
    // Passes of loop headers, of every loop together, a lane makes over the run before the loop
    // it is in is left for it, in every group: below llvmpipe's own silent stop, which comes at
    // 65,535 passes a lane of all loops together, so that a runaway loop is seen.
    std::uint32_t loopBudget = 65000;
    RecordSchema schema;
};

// Where a loop stands in the source, in the order of the record buffer's loop words.
struct LoopOrigin {
    std::string file;
    int line = 0;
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
    // Each lane's call path: a record's path id into its site's function names its call sites.
    std::optional<CallPaths> paths;
    // The record buffer's layout, with room for the module's loops and sites.
    RecordSchema schema;
    std::vector<LoopOrigin> loops;
    std::string error;
};

// Before each site's instruction, in the recording groups, the lane appends a record (the site,
// its group, its lane, the word offset the access's indices make in its variable, its place in
// its loops) to the record buffer. In every group, an access whose index lies outside its
// variable is skipped and counted (a load gives zeros), and a loop is left at the budget and
// counted; the accesses are otherwise left as they were.
InstrumentedModule instrumentSharedAccesses(const std::vector<std::uint32_t>& words,
                                            const InstrumentOptions& options = {});

} // namespace tessel
