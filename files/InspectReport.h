#pragma once

#include "files/ColumnTable.h"
#include "inspect/Inspection.h"

#include <string>
#include <vector>

namespace tessel {

// The inspection's columns, one row a site: its CSV, JSON and terminal table.
const ColumnTable<SiteFigures>& inspectTable();

// Compiler-style warnings for the sites with a conflict, in source order, as editors and CI
// problem matchers read them: "FILE:LINE:COLUMN: warning: 32-way bank conflict on store to
// 'tile' (32 passes where 1 would do, 128 requests) [bank-conflict]"; column 1 where the module
// has none. A helper's site is followed by a "note: called from here" line at each call that
// reached it, innermost first.
std::vector<std::string> inspectDiagnostics(const Inspection& inspection);

// "32-way bank conflict on store to 'tile' (32 passes where 1 would do, 128 requests)": what a
// warning and a SARIF result say of a site.
std::string conflictMessage(const SiteFigures& site);

// The worst degree over every site, 0 without sites.
int worstDegreeOf(const Inspection& inspection);

} // namespace tessel
