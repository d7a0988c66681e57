#include "measure/SeriesHistory.h"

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

} // namespace tessel
