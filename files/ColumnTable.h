#pragma once

#include "files/Csv.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace tessel {

// How rows are written: aligned columns for a person at a terminal, CSV, or a JSON array.
enum class RowFormat { Table, Csv, Json };

// One column of a table over rows of type Row: its name and its value as text and as JSON.
template <typename Row> struct Column {
    std::string name;
    std::function<std::string(const Row&)> text;
    std::function<nlohmann::json(const Row&)> json;
};

// Where a column stands at the terminal and how wide it is there: numbers are right-aligned to the
// width, never narrower than the column's name; 0 leaves words unpadded.
struct TableColumn {
    std::string name;
    int width = 0;
};

// The columns of an export, once, and every way a row of it is written: a CSV line, a JSON
// object in column order, a terminal line. The terminal may order the columns its own way (words
// last, so that the numbers line up), its first column left-aligned, and say less than the files
// do (fewer digits) through `shortened`, which takes a row and its fields and returns them.
template <typename Row> class ColumnTable {
public:
    using ShortText = std::function<std::vector<std::string>(const Row&, std::vector<std::string>)>;

    ColumnTable(std::vector<Column<Row>> columns, std::vector<TableColumn> terminal,
                ShortText shortened = {})
        : all(std::move(columns)), terminalColumns(std::move(terminal)),
          shortened(std::move(shortened)) {}

    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const Column<Row>& c : all) {
            result.push_back(c.name);
        }
        return result;
    }
    std::vector<std::string> fields(const Row& row) const {
        std::vector<std::string> result;
        for (const Column<Row>& c : all) {
            result.push_back(c.text(row));
        }
        return result;
    }
    std::string csvHeader() const { return csvLine(names()); }
    std::string csvRow(const Row& row) const { return csvLine(fields(row)); }
    // One row as an element of a JSON array, indented to sit in it; keys in column order.
    std::string jsonObject(const Row& row) const {
        nlohmann::ordered_json ordered = nlohmann::ordered_json::object();
        for (const Column<Row>& c : all) {
            ordered[c.name] = c.json(row);
        }
        // Strings hold no raw line feed to trip on.
        // A text that is not UTF-8 (a name in a module) is replaced, never a failed row; paths
        // have a lossless form of their own.
        std::string text =
            "  " + ordered.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        for (std::size_t at = text.find('\n'); at != std::string::npos;
             at = text.find('\n', at + 3)) {
            text.insert(at + 1, "  ");
        }
        return text;
    }
    std::string json(const std::vector<Row>& rows) const {
        if (rows.empty()) {
            return "[]\n";
        }
        std::string text = "[";
        for (std::size_t i = 0; i < rows.size(); ++i) {
            text += (i == 0 ? "\n" : ",\n") + jsonObject(rows[i]);
        }
        return text + "\n]\n";
    }
    std::string tableHeader() const { return tableLine(names()); }
    std::string tableRow(const Row& row) const {
        return tableLine(shortened ? shortened(row, fields(row)) : fields(row));
    }
    // The row as the format writes it; a JSON row is its object, without the array around it.
    std::string rowText(const Row& row, RowFormat format) const {
        return format == RowFormat::Csv    ? csvRow(row)
               : format == RowFormat::Json ? jsonObject(row)
                                           : tableRow(row);
    }
    // What the format writes before the rows: the header line, or nothing for JSON.
    std::string headerText(RowFormat format) const {
        return format == RowFormat::Csv    ? csvHeader()
               : format == RowFormat::Json ? std::string()
                                           : tableHeader();
    }

private:
    // fields are in column order.
    std::string tableLine(const std::vector<std::string>& fields) const {
        const std::vector<std::string> columnNames = names();
        std::string line;
        for (std::size_t i = 0; i < terminalColumns.size(); ++i) {
            const TableColumn& column = terminalColumns[i];
            const auto at = static_cast<std::size_t>(
                std::find(columnNames.begin(), columnNames.end(), column.name) -
                columnNames.begin());
            const std::string& text = fields.at(at);
            const std::size_t width = static_cast<std::size_t>(std::max(column.width, 0));
            const std::string padding(text.size() < width ? width - text.size() : 0, ' ');
            line += i == 0 ? text + padding : " " + padding + text;
        }
        return line + "\n";
    }

    std::vector<Column<Row>> all;
    std::vector<TableColumn> terminalColumns;
    ShortText shortened;
};

} // namespace tessel
