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

namespace {

// The pattern pinned as A and the row's time against it, where a row has them.
std::vector<std::string> againstAFields(const StudyRow& row) {
    if (!row.againstA) {
        return std::vector<std::string>(8);
    }
    const StudyRow::AgainstA& a = *row.againstA;
    const auto figure = [&](double value) {
        return a.ratio.valid ? exportNumber(value) : std::string();
    };
    const auto bound = [&](double value) {
        return a.ratio.valid && a.ratio.hasInterval ? exportNumber(value) : std::string();
    };
    return {a.kernel,
            std::to_string(a.base),
            std::to_string(a.stride),
            a.expression,
            a.width ? std::to_string(*a.width) : std::string(),
            figure(a.ratio.ratio),
            bound(a.ratio.low),
            bound(a.ratio.high)};
}

} // namespace

std::string seriesCsv(const RendererInfo& info, const std::vector<StudyRow>& rows) {
    // A's columns come after the rest, and only into an export made while A is pinned.
    const bool pinned = std::any_of(rows.begin(), rows.end(),
                                    [](const StudyRow& row) { return row.againstA.has_value(); });
    std::vector<std::string> names = columnNames(RowExport::Window);
    if (pinned) {
        for (const char* name : {"a_kernel", "a_base", "a_stride", "a_expression", "a_width",
                                 "ratio_to_a", "ratio_to_a_low", "ratio_to_a_high"}) {
            names.emplace_back(name);
        }
    }
    std::string csv = csvLine(names);
    for (StudyRow row : rows) {
        row.renderer = info.renderer;
        row.driver = info.driver;
        row.glVersion = info.glVersion;
        std::vector<std::string> fields = columnFields(row, RowExport::Window);
        if (pinned) {
            const std::vector<std::string> a = againstAFields(row);
            fields.insert(fields.end(), a.begin(), a.end());
        }
        csv += csvLine(fields);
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
