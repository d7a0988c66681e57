#include "files/SweepReport.h"

#include "files/Csv.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace tessel {
namespace {

// Widths of the table's columns: the longest value of each that a sweep can write, and never
// less than the column's name. The renderer, last, is not padded.
constexpr int tableWidths[] = {38, 11, 11, 11, 10, 5, 16, 15, 6, 10, 10, 10, 19, 8, 15, 0};

std::string padded(const std::string& text, int width) {
    return text.size() >= static_cast<std::size_t>(width)
               ? text
               : std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
}

std::string tableLine(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const int width = tableWidths[i];
        line += (i == 0 ? "" : " ");
        line += i == 0 ? fields[i] +
                             std::string(fields[i].size() < static_cast<std::size_t>(width)
                                             ? static_cast<std::size_t>(width) - fields[i].size()
                                             : 0,
                                         ' ')
                       : padded(fields[i], width);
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
                                                     "renderer"};
    return columns;
}

std::vector<std::string> sweepFields(const SweepRow& r) {
    return {r.kernel,
            std::to_string(r.base),
            std::to_string(r.stride),
            std::to_string(r.sharedSize),
            std::to_string(r.localSize),
            std::to_string(r.banks),
            std::to_string(r.predictedDegree),
            std::to_string(r.recordedDegree),
            std::to_string(r.runs),
            exportNumber(r.medianMs),
            exportNumber(r.minMs),
            exportNumber(r.maxMs),
            exportNumber(r.referenceMedianMs),
            r.ratio ? exportNumber(*r.ratio) : "",
            r.cyclesPerLoad ? exportNumber(*r.cyclesPerLoad) : "",
            r.renderer};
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
    json["median_ms"] = r.medianMs;
    json["min_ms"] = r.minMs;
    json["max_ms"] = r.maxMs;
    json["reference_median_ms"] = r.referenceMedianMs;
    json["ratio"] = optional(r.ratio);
    json["cycles_per_load"] = optional(r.cyclesPerLoad);
    json["renderer"] = r.renderer;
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
