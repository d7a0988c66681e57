#pragma once

#include "files/ColumnTable.h"
#include "platform/OutputFile.h"

#include <optional>
#include <string>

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

} // namespace tessel
