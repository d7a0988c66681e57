#include "app/SeriesHistory.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace tessel {
namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

std::string exportNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

void SeriesHistory::add(SeriesSummary summary) {
    if (series.size() == capacity) {
        series.pop_front();
    }
    series.push_back(std::move(summary));
}

RendererInfo describeRenderer(const std::string& renderer, const std::string& versionString) {
    RendererInfo info;
    info.renderer = renderer;
    const std::size_t space = versionString.find(' ');
    info.glVersion = versionString.substr(0, space);
    std::string rest = space == std::string::npos ? "" : versionString.substr(space + 1);
    const std::string profile = "(Core Profile) ";
    if (rest.rfind(profile, 0) == 0) {
        rest.erase(0, profile.size());
    }
    info.driver = rest.empty() ? versionString : rest;
    return info;
}

bool isSoftwareRenderer(const std::string& renderer) {
    const std::string name = lower(renderer);
    return name.find("llvmpipe") != std::string::npos ||
           name.find("softpipe") != std::string::npos || name.find("swrast") != std::string::npos;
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

std::string seriesCsv(const RendererInfo& info, const std::vector<SeriesSummary>& rows) {
    std::string csv = "renderer,driver,gl_version,kernel,base,stride,shared_size,local_size,banks,"
                      "runs,median_ms,min_ms,max_ms,average_ms,reference_median_ms,ratio,"
                      "ratio_low,ratio_high\r\n";
    for (const SeriesSummary& s : rows) {
        csv += csvLine({info.renderer, info.driver, info.glVersion, s.kernel,
                        std::to_string(s.baseIndex), std::to_string(s.stride), s.sharedSize,
                        s.localSize, std::to_string(s.banks), std::to_string(s.runs),
                        exportNumber(s.medianMs), exportNumber(s.minMs), exportNumber(s.maxMs),
                        exportNumber(s.averageMs), exportNumber(s.referenceMedianMs),
                        s.ratio.valid ? exportNumber(s.ratio.ratio) : "",
                        s.ratio.hasInterval ? exportNumber(s.ratio.low) : "",
                        s.ratio.hasInterval ? exportNumber(s.ratio.high) : ""});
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
