#pragma once

#include "measure/StudyRow.h"
#include "platform/OutputFile.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessel {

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

// The sweep's JSON file, a whole array after every row: each row overwrites only the closing
// bracket, so a row costs the same however many came before. The text equals sweepJson of the
// rows so far.
class SweepJsonFile {
public:
    // Creates or truncates the file and writes an empty array; throws naming the file.
    explicit SweepJsonFile(const std::string& path);
    void add(const StudyRow& row);

private:
    OutputFile file;
    std::size_t rows = 0;
};
// The header and rows as aligned columns for a terminal, each line ending in a line feed.
std::string sweepTableHeader();
std::string sweepTableRow(const StudyRow& row);

} // namespace tessel
