#pragma once

#include "inspect/Inspection.h"

#include <string>

namespace tessel {

// The inspection as a SARIF 2.1.0 log: one run of this tool with the rule `bank-conflict`, and one
// result for each site with a conflict at its file, line and column (1 where the module has
// none). Its level follows the worst degree: 2-way a note, 3- to 7-way a warning, 8-way and more
// an error. programVersion names the tool's version.
std::string inspectSarif(const Inspection& inspection, const std::string& programVersion);

// A result's level for a worst degree: "note", "warning" or "error".
const char* sarifLevelOf(int degree);

} // namespace tessel
