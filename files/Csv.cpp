#include "files/Csv.h"

#include "files/StudyColumns.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace tessel {

std::string exportNumber(double value) {
    char text[40];
    const auto written = std::to_chars(text, text + sizeof text, value);
    return std::string(text, written.ptr);
}

std::string exportNumber(float value) {
    char text[40];
    const auto written = std::to_chars(text, text + sizeof text, value);
    return std::string(text, written.ptr);
}

std::string exportNumber(const std::optional<double>& value) {
    return value ? exportNumber(*value) : std::string();
}

std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

std::string csvLine(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        line += (i == 0 ? "" : ",") + csvField(fields[i]);
    }
    return line + "\r\n";
}

std::string seriesCsv(const RendererInfo& info, const std::vector<StudyRow>& rows) {
    std::string csv = csvLine(columnNames(RowExport::Window));
    for (StudyRow row : rows) {
        row.renderer = info.renderer;
        row.driver = info.driver;
        row.glVersion = info.glVersion;
        csv += csvLine(columnFields(row, RowExport::Window));
    }
    return csv;
}

std::string samplesCsv(const std::vector<float>& selected, const std::vector<float>& reference) {
    std::string csv = "run,selected_ms,reference_ms\r\n";
    const std::size_t rows = std::max(selected.size(), reference.size());
    for (std::size_t i = 0; i < rows; ++i) {
        csv += std::to_string(i + 1) + "," +
               (i < selected.size() ? exportNumber(selected[i]) : "") + "," +
               (i < reference.size() ? exportNumber(reference[i]) : "") + "\r\n";
    }
    return csv;
}

} // namespace tessel
