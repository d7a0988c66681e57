#include "files/Csv.h"

#include <cstdio>

namespace tessel {

std::string exportNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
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

std::string seriesCsv(const RendererInfo& info, const std::vector<SeriesSummary>& rows) {
    std::string csv = "renderer,driver,gl_version,kernel,base,stride,shared_size,local_size,banks,"
                      "runs,median_ms,min_ms,max_ms,average_ms,reference_median_ms,ratio,"
                      "ratio_low,ratio_high,groups,predicted_degree,mean_passes,cycles_per_load,"
                      "reference_cycles_per_load,expression,width\r\n";
    for (const SeriesSummary& s : rows) {
        // A series that timed nothing (no work group runs) has no times to give.
        const auto timed = [&s](double value) {
            return s.runs > 0 ? exportNumber(value) : std::string();
        };
        csv += csvLine({info.renderer,
                        info.driver,
                        info.glVersion,
                        s.kernel,
                        std::to_string(s.baseIndex),
                        std::to_string(s.stride),
                        s.sharedSize,
                        s.localSize,
                        std::to_string(s.banks),
                        std::to_string(s.runs),
                        timed(s.medianMs),
                        timed(s.minMs),
                        timed(s.maxMs),
                        timed(s.averageMs),
                        timed(s.referenceMedianMs),
                        s.ratio.valid ? exportNumber(s.ratio.ratio) : "",
                        s.ratio.hasInterval ? exportNumber(s.ratio.low) : "",
                        s.ratio.hasInterval ? exportNumber(s.ratio.high) : "",
                        std::to_string(s.groups),
                        std::to_string(s.predictedDegree),
                        exportNumber(s.meanPasses),
                        exportNumber(s.cyclesPerLoad),
                        exportNumber(s.referenceCyclesPerLoad),
                        s.expression,
                        s.width});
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
