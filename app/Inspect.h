#pragma once

#include "app/InspectOptions.h"
#include "inspect/Inspection.h"

#include <optional>

namespace tessel {

// The inspect command: the shader compiled (its compiler's lines on standard error and exit 1
// where it does not compile), instrumented and run once on a hidden window's GL context, and every
// access site's figures written, as the table, CSV or JSON, to standard output and the files
// asked for; compiler-style warnings for the sites with a conflict on standard error. Returns 0,
// 1 after an error, 4 where --fail-on's degree was reached, 141 when standard output's reader went
// away.
int runInspect(const InspectCommand& command);

// The exit code of an inspection that ran: 4 where --fail-on's degree was reached (before 3),
// 3 where its figures are partial, 0 otherwise.
int inspectExitCode(const Inspection& inspection, std::optional<int> failOn);

} // namespace tessel
