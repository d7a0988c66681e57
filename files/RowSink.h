#pragma once

#include "files/ColumnTable.h"
#include "platform/OutputFile.h"

#include <deque>
#include <optional>
#include <string>
#include <utility>

namespace tessel {

// Standard output whose reader has gone (a pipe closed): the writer ends as a filter does.
struct StandardOutputClosed {};

// Writes to standard output at once. Output that cannot take it (a full disk) throws
// std::runtime_error, not a table silently lost; a pipe whose reader has gone throws
// StandardOutputClosed.
void writeStandardOutput(const std::string& text);

// Where the rows of an export go, in one format: standard output, as they come, or a file that
// holds a whole table after every row (a JSON file has its closing bracket rewritten by each
// row, so a row costs the same however many came before).
class RowSink {
public:
    // "-" is standard output. header: what the format writes before the rows. Throws as
    // OutputFile does, or as writeStandardOutput does.
    RowSink(RowFormat format, const std::string& path, const std::string& header);

    RowFormat format() const { return form; }
    // One row as the format writes it (a JSON row is its object).
    void add(const std::string& row);
    // Closes standard output's JSON array; a file is whole already.
    void finish();

    template <typename Row> void add(const ColumnTable<Row>& table, const Row& row) {
        add(table.rowText(row, form));
    }

private:
    void write(const std::string& text);

    RowFormat form;
    std::optional<OutputFile> file;
    std::size_t rows = 0;
    bool finished = false;
};

// Where an export's rows go: standard output as the table, or as the CSV or JSON that "-" asks
// for, and the CSV and JSON files named (an empty path names none). Throws as RowSink does.
template <typename Row>
std::deque<RowSink> openRowSinks(const ColumnTable<Row>& table, const std::string& csvPath,
                                 const std::string& jsonPath) {
    const RowFormat out = csvPath == "-"    ? RowFormat::Csv
                          : jsonPath == "-" ? RowFormat::Json
                                            : RowFormat::Table;
    std::deque<RowSink> sinks;
    for (const auto& [format, path] : {std::pair<RowFormat, std::string>{RowFormat::Csv, csvPath},
                                       {RowFormat::Json, jsonPath}}) {
        if (!path.empty() && path != "-") {
            sinks.emplace_back(format, path, table.headerText(format));
        }
    }
    sinks.emplace_back(out, "-", table.headerText(out));
    return sinks;
}

} // namespace tessel
