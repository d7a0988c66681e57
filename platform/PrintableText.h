#pragma once

#include <cstddef>
#include <string>

namespace tessel {

// The length in bytes of the UTF-8 character that starts at `at`: 2 to 4 for a whole, valid
// multi-byte character, 1 otherwise (ASCII, or a byte that starts no valid character).
std::size_t utf8Length(const std::string& text, std::size_t at);

// Text from a user or a file as a message may show it: printable ASCII and whole, valid UTF-8
// characters as they are; control bytes, NUL and bytes of no valid character as \xNN.
std::string printable(const std::string& text);

// A line of ASCII as a terminal of that many columns shows it without wrapping: the last column
// left free (a cursor there wraps on some terminals), nothing on a terminal of one column, the
// whole line where the width is unknown (0).
std::string fittedToColumns(const std::string& line, std::size_t columns);

} // namespace tessel
