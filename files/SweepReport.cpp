#include "files/SweepReport.h"

#include "files/Csv.h"
#include "files/StudyColumns.h"

#include <algorithm>
#include <cstdio>

namespace tessel {
namespace {

// The table shows the columns of the files, but the words about the renderer last, so that the
// numbers line up; each number is right-aligned to the longest value a sweep can write, and never
// narrower than the column's name. The kernel is left-aligned, the words are not padded.
const std::vector<TableColumn>& terminalColumns() {
    static const std::vector<TableColumn> columns = {
        {"kernel", 38},
        {"base", 11},
        {"stride", 11},
        {"shared_size", 11},
        {"local_size", 10},
        {"banks", 5},
        {"predicted_degree", 16},
        {"recorded_degree", 15},
        {"runs", 6},
        {"median_ms", 10},
        {"min_ms", 10},
        {"max_ms", 10},
        {"reference_median_ms", 19},
        {"ratio", 8},
        {"cycles_per_load", 15},
        {"groups", 6},
        {"mean_passes", 11},
        {"ratio_low", 9},
        {"ratio_high", 10},
        {"reference_cycles_per_load", 25},
        {"width", 5},
        {"element_bits", 12},
        {"access", 6},
        {"wave", 4},
        {"min_passes", 10},
        {"renderer", 0},
        {"driver", 0},
        {"gl_version", 0},
        {"program_version", 0},
        {"expression", 0},
    };
    return columns;
}

// The files keep every digit; a person reading the table gets what the figures support: the
// ratio and its interval to the interval's precision, times to four significant digits.
std::vector<std::string> shortened(const StudyRow& row, std::vector<std::string> fields) {
    static const std::vector<std::string> names = columnNames(RowExport::Sweep);
    const auto set = [&](const char* column, const std::string& text) {
        const auto at = std::find(names.begin(), names.end(), column);
        fields[static_cast<std::size_t>(at - names.begin())] = text;
    };
    if (row.ratio.valid) {
        const int decimals = supportedDecimals(row.ratio);
        set("ratio", fixedText(row.ratio.ratio, decimals));
        if (row.ratio.hasInterval) {
            set("ratio_low", fixedText(row.ratio.low, decimals));
            set("ratio_high", fixedText(row.ratio.high, decimals));
        }
    }
    for (const auto& [column, value] :
         {std::pair<const char*, std::optional<double>>{"median_ms", row.medianMs},
          {"min_ms", row.minMs},
          {"max_ms", row.maxMs},
          {"reference_median_ms", row.referenceMedianMs},
          {"mean_passes", row.meanPasses},
          {"min_passes", row.minPasses},
          {"cycles_per_load", row.cyclesPerLoad},
          {"reference_cycles_per_load", row.referenceCyclesPerLoad}}) {
        if (value) {
            char text[32];
            std::snprintf(text, sizeof text, "%.4g", *value);
            set(column, text);
        }
    }
    return fields;
}

} // namespace

const ColumnTable<StudyRow>& sweepTable() {
    static const ColumnTable<StudyRow> table(exportColumns(RowExport::Sweep), terminalColumns(),
                                             shortened);
    return table;
}

const std::vector<std::string>& sweepColumns() {
    static const std::vector<std::string> columns = sweepTable().names();
    return columns;
}

std::vector<std::string> sweepFields(const StudyRow& row) {
    return sweepTable().fields(row);
}

std::string sweepCsvHeader() {
    return sweepTable().csvHeader();
}

std::string sweepCsvRow(const StudyRow& row) {
    return sweepTable().csvRow(row);
}

std::string sweepJsonObject(const StudyRow& row) {
    return sweepTable().jsonObject(row);
}

std::string sweepJson(const std::vector<StudyRow>& rows) {
    return sweepTable().json(rows);
}

std::string sweepTableHeader() {
    return sweepTable().tableHeader();
}

std::string sweepTableRow(const StudyRow& row) {
    return sweepTable().tableRow(row);
}

} // namespace tessel
