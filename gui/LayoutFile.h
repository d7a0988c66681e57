#pragma once

#include <optional>
#include <string>

namespace tessel {

// The GUI library's layout (imgui.ini) as the program keeps it: the library's text under a first
// line that names the program and a checksum of the text. The library trusts what it reads (a
// table of -5 columns crashes it, one of 100,000,000 takes a gigabyte), so only a layout the
// program wrote itself, unchanged since, is handed back to it.
std::string layoutFileText(const std::string& layout);
// The layout in a file's text, or nothing when the program cannot vouch for it (written by
// someone else, an older version, or changed since). Of a vouched layout only what the program
// writes is handed on (window sections with their position, size and collapsed state in
// bounds): a checksum is no defence against a crafted file.
std::optional<std::string> vouchedLayout(const std::string& fileText);

} // namespace tessel
