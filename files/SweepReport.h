#pragma once

#include "files/ColumnTable.h"
#include "measure/StudyRow.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessel {

// The sweep's columns: its CSV, its JSON and its terminal table.
const ColumnTable<StudyRow>& sweepTable();

// The column names, in order, of the CSV header and of each JSON object.
const std::vector<std::string>& sweepColumns();

// Each row's fields as text, in column order; empty optionals are empty fields.
std::vector<std::string> sweepFields(const StudyRow& row);
std::string sweepCsvHeader();
std::string sweepCsvRow(const StudyRow& row);
// One row as an element of the JSON array, indented to sit in it; empty optionals are null.
std::string sweepJsonObject(const StudyRow& row);
// A JSON array of the rows, one object each.
std::string sweepJson(const std::vector<StudyRow>& rows);

// The header and rows as aligned columns for a terminal, each line ending in a line feed.
std::string sweepTableHeader();
std::string sweepTableRow(const StudyRow& row);

} // namespace tessel
