#include "files/SweepReport.h"

#include "files/Csv.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace tessel {
namespace {

// The table shows the columns of the files, but the words about the renderer last, so that the
// numbers line up; each number is right-aligned to the longest value a sweep can write, and never
// narrower than the column's name. The kernel is left-aligned, the words are not padded.
struct TableColumn {
    std::size_t field;
    int width;
};
constexpr TableColumn tableColumns[] = {
    {0, 38},  {1, 11},  {2, 11},  {3, 11},  {4, 10}, {5, 5},   {6, 16}, {7, 15},  {8, 6},
    {9, 10},  {10, 10}, {11, 10}, {12, 19}, {13, 8}, {14, 15}, {16, 6}, {17, 11}, {18, 9},
    {19, 10}, {20, 25}, {25, 5},  {15, 0},  {21, 0}, {22, 0},  {23, 0}, {24, 0}};

std::string padded(const std::string& text, int width) {
    return text.size() >= static_cast<std::size_t>(width)
               ? text
               : std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
}

std::string tableLine(const std::vector<std::string>& fields) {
    std::string line;
    for (const TableColumn& column : tableColumns) {
        const std::string& text = fields.at(column.field);
        if (column.field == 0) {
            line += text + std::string(text.size() < static_cast<std::size_t>(column.width)
                                           ? static_cast<std::size_t>(column.width) - text.size()
                                           : 0,
                                       ' ');
        } else {
            line += " " + padded(text, column.width);
        }
    }
    return line + "\n";
}

} // namespace

const std::vector<std::string>& sweepColumns() {
    static const std::vector<std::string> columns = {"kernel",
                                                     "base",
                                                     "stride",
                                                     "shared_size",
                                                     "local_size",
                                                     "banks",
                                                     "predicted_degree",
                                                     "recorded_degree",
                                                     "runs",
                                                     "median_ms",
                                                     "min_ms",
                                                     "max_ms",
                                                     "reference_median_ms",
                                                     "ratio",
                                                     "cycles_per_load",
                                                     "renderer",
                                                     "groups",
                                                     "mean_passes",
                                                     "ratio_low",
                                                     "ratio_high",
                                                     "reference_cycles_per_load",
                                                     "driver",
                                                     "gl_version",
                                                     "program_version",
                                                     "expression",
                                                     "width"};
    return columns;
}

std::vector<std::string> sweepFields(const SweepRow& r) {
    const auto optional = [](const std::optional<double>& value) { return exportNumber(value); };
    return {r.kernel,
            std::to_string(r.base),
            std::to_string(r.stride),
            std::to_string(r.sharedSize),
            std::to_string(r.localSize),
            std::to_string(r.banks),
            std::to_string(r.predictedDegree),
            std::to_string(r.recordedDegree),
            std::to_string(r.runs),
            optional(r.medianMs),
            optional(r.minMs),
            optional(r.maxMs),
            optional(r.referenceMedianMs),
            optional(r.ratio),
            optional(r.cyclesPerLoad),
            r.renderer,
            std::to_string(r.groups),
            exportNumber(r.meanPasses),
            optional(r.ratioLow),
            optional(r.ratioHigh),
            optional(r.referenceCyclesPerLoad),
            r.driver,
            r.glVersion,
            r.programVersion,
            r.expression,
            r.width ? std::to_string(*r.width) : std::string()};
}

std::string sweepCsvHeader() {
    return csvLine(sweepColumns());
}

std::string sweepCsvRow(const SweepRow& row) {
    return csvLine(sweepFields(row));
}

void to_json(nlohmann::json& json, const SweepRow& r) {
    const auto optional = [](const std::optional<double>& value) {
        return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
    };
    json = nlohmann::json::object();
    json["kernel"] = r.kernel;
    json["base"] = r.base;
    json["stride"] = r.stride;
    json["shared_size"] = r.sharedSize;
    json["local_size"] = r.localSize;
    json["banks"] = r.banks;
    json["predicted_degree"] = r.predictedDegree;
    json["recorded_degree"] = r.recordedDegree;
    json["runs"] = r.runs;
    json["median_ms"] = optional(r.medianMs);
    json["min_ms"] = optional(r.minMs);
    json["max_ms"] = optional(r.maxMs);
    json["reference_median_ms"] = optional(r.referenceMedianMs);
    json["ratio"] = optional(r.ratio);
    json["cycles_per_load"] = optional(r.cyclesPerLoad);
    json["renderer"] = r.renderer;
    json["groups"] = r.groups;
    json["mean_passes"] = r.meanPasses;
    json["ratio_low"] = optional(r.ratioLow);
    json["ratio_high"] = optional(r.ratioHigh);
    json["reference_cycles_per_load"] = optional(r.referenceCyclesPerLoad);
    json["driver"] = r.driver;
    json["gl_version"] = r.glVersion;
    json["program_version"] = r.programVersion;
    json["expression"] =
        r.expression.empty() ? nlohmann::json(nullptr) : nlohmann::json(r.expression);
    json["width"] = r.width ? nlohmann::json(*r.width) : nlohmann::json(nullptr);
}

std::string sweepJsonObject(const SweepRow& row) {
    // Keys in column order rather than sorted: an ordered_json keeps insertion order.
    const nlohmann::json object = row;
    nlohmann::ordered_json ordered = nlohmann::ordered_json::object();
    for (const std::string& column : sweepColumns()) {
        ordered[column] = object.at(column);
    }
    // One level in, as an element of the array; strings hold no raw line feed to trip on.
    std::string text = "  " + ordered.dump(2);
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 3)) {
        text.insert(at + 1, "  ");
    }
    return text;
}

std::string sweepJson(const std::vector<SweepRow>& rows) {
    if (rows.empty()) {
        return "[]\n";
    }
    std::string text = "[";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        text += (i == 0 ? "\n" : ",\n") + sweepJsonObject(rows[i]);
    }
    return text + "\n]\n";
}

SweepJsonFile::SweepJsonFile(const std::string& path) : file(path) {
    file.append(sweepJson({}));
}

void SweepJsonFile::add(const SweepRow& row) {
    // Only the closing bracket is overwritten: the file grows by the row and stays a whole array.
    const std::string tail = (rows == 0 ? "\n" : ",\n") + sweepJsonObject(row) + "\n]\n";
    file.writeAt(rows == 0 ? 1 : file.size() - 3, tail);
    ++rows;
}

std::string sweepTableHeader() {
    return tableLine(sweepColumns());
}

std::string sweepTableRow(const SweepRow& row) {
    return tableLine(sweepFields(row));
}

} // namespace tessel
