#pragma once

#include "measure/SeriesHistory.h"

#include <optional>
#include <string>
#include <vector>

namespace tessel {

// A number as the files write it: the shortest text that reads back as the same value, so that
// nothing is lost and no digit is noise. A time measured as a float is written as the float it is.
std::string exportNumber(double value);
std::string exportNumber(float value);
// The same, or an empty field for a number that is not there.
std::string exportNumber(const std::optional<double>& value);

// One field of a CSV row (RFC 4180): quoted when it holds a comma, a quote or a line break, with
// quotes doubled.
std::string csvField(const std::string& text);
// One CSV line: the fields as csvField writes them, comma-separated, ended by CR LF.
std::string csvLine(const std::vector<std::string>& fields);
// The window's series export: the header and one row per series, the current one last, each
// taken on the renderer given.
std::string seriesCsv(const RendererInfo& info, const std::vector<StudyRow>& rows);
// run,selected_ms,reference_ms: one row per sample of the current series.
std::string samplesCsv(const std::vector<float>& selected, const std::vector<float>& reference);

} // namespace tessel
