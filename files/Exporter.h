#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace tessel {

// "bank-conflicts-20261215-213000" for the local time given; with a kind,
// "bank-conflicts-picture-20261215-213000".
std::string exportStem(std::time_t when, const std::string& kind = "");
// The stem, or the stem with "-2", "-3", … when a file of that name with any of the suffixes
// exists already: an export never overwrites an earlier one.
std::string unusedStem(const std::string& stem, const std::vector<std::string>& suffixes);
// Writes the whole text; on failure removes what was written and returns why, naming the path.
std::string writeTextFile(const std::string& path, const std::string& text);
// Writes rows of RGB pixels, the top row first, as PNG; returns why it failed or "".
std::string writePng(const std::string& path, int width, int height,
                     const std::vector<unsigned char>& rgb);

} // namespace tessel
