#include "platform/PrintableText.h"

#include <gtest/gtest.h>

namespace tessel {
namespace {

// What a message may show of a user's or a file's text: printable ASCII and whole UTF-8
// characters as they are, every other byte escaped, nothing cut at a NUL.
TEST(PrintableText, EscapesWhatATerminalWouldActOn) {
    const std::pair<std::string, std::string> cases[] = {
        {"x * 33 + y", "x * 33 + y"},
        {"x \xc3\x97 y", "x \xc3\x97 y"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"bell\a, esc\x1b[2J, tab\t, line\n", "bell\\x07, esc\\x1b[2J, tab\\x09, line\\x0a"},
        // Half a character, an overlong form, a surrogate, a lone continuation byte.
        {"\xc3", "\\xc3"},
        {"\xc3 x", "\\xc3 x"},
        {"\xc0\xaf", "\\xc0\\xaf"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"\x80", "\\x80"},
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        {"\x7f", "\\x7f"},
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(printable(text), shown) << shown;
    }
    EXPECT_EQ(utf8Length("\xc3\x97", 0), 2u);
    EXPECT_EQ(utf8Length("\xc3\x97", 1), 1u);
    EXPECT_EQ(utf8Length("\xe2\x82\xac", 0), 3u);
}

} // namespace
// The sweep's progress line never wraps: it fits the terminal less its last column, a terminal
// of one column shows none of it (it once printed it whole), and an unknown width keeps it.
TEST(FittedToColumns, NeverWraps) {
    const std::string line = "[####....] 3/8 computeNBodyDynamic base 0 stride 3";
    const struct {
        std::size_t columns;
        std::string shown;
    } cases[] = {{0, line}, {1, ""}, {2, "["}, {11, "[####....]"}, {200, line}};
    for (const auto& c : cases) {
        EXPECT_EQ(fittedToColumns(line, c.columns), c.shown) << c.columns;
    }
}

} // namespace tessel
