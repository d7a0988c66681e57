#pragma once

namespace tessel {

// The exit codes every command shares, and those of one command: the manual's EXIT STATUS.
// A usage error is 2, as CLI11's own parser gives it; an error said with "ERR:" is 1.
inline constexpr int usageErrorCode = 2;
// A command whose standard output's reader has gone ends as a filter killed by SIGPIPE would.
inline constexpr int outputClosedCode = 128 + 13;
// An inspection whose site reached the --fail-on degree (before a partial one).
inline constexpr int inspectFailedCode = 4;
// The figures cover less than the shader did: accesses left out, loops left at the budget,
// accesses outside their variable skipped, records that did not fit.
inline constexpr int inspectPartialCode = 3;

} // namespace tessel
