#include "measure/SeriesHistory.h"

#include "experiments/IndexExpression.h"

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

void SeriesHistory::add(StudyRow summary) {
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

std::string seriesLabel(const StudyRow& row) {
    const std::string sizes = ", sizes " + std::to_string(row.sharedSize) + "/" +
                              std::to_string(row.localSize) + ", " + std::to_string(row.banks) +
                              " banks";
    const std::string base = ", base " + std::to_string(row.base);
    const std::string stride = ", stride " + std::to_string(row.stride);
    if (row.expression.empty()) {
        return row.pattern + base + stride + sizes;
    }
    const IndexExpression::Parse parsed = IndexExpression::parse(row.expression);
    // An index that does not parse names everything, as before.
    const IndexExpression::Reads reads =
        parsed.expression ? parsed.expression->reads() : IndexExpression::Reads{true, true, true};
    std::string label = row.pattern + ", " + row.expression;
    if (reads.width) {
        label += ", width " + std::to_string(row.width.value_or(0));
    }
    if (reads.base) {
        label += base;
    }
    if (reads.stride) {
        label += stride;
    }
    return label + sizes;
}

std::string withTimingNote(const std::string& text, const RendererInfo& renderer) {
    return isSoftwareRenderer(renderer.renderer) ? text + " (" + softwareTimingNote + ")" : text;
}

} // namespace tessel
