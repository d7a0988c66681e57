#pragma once

#include "files/ColumnTable.h"
#include "measure/StudyRow.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace tessel {

// Which export a column appears in.
enum class RowExport {
    // The sweep's CSV, JSON and terminal table.
    Sweep,
    // The window's series export (Ctrl+S).
    Window,
};

// One column of the exports: its name, which exports write it, and its value as text (CSV,
// table) and as JSON. Every export takes its columns from one table, so the columns the two
// share stand in one order in both, and the window's own come after them.
struct StudyColumn {
    const char* name;
    bool inSweep;
    bool inWindow;
    std::string (*text)(const StudyRow&);
    nlohmann::json (*json)(const StudyRow&);
};

const std::vector<StudyColumn>& studyColumns();
// The names of an export's columns, in order.
std::vector<std::string> columnNames(RowExport where);
// A row's fields as text, in the export's column order; an empty figure is an empty field.
std::vector<std::string> columnFields(const StudyRow& row, RowExport where);
// An export's columns, for a table over rows.
std::vector<Column<StudyRow>> exportColumns(RowExport where);

} // namespace tessel
