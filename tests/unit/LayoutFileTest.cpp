#include "gui/LayoutFile.h"

#include <gtest/gtest.h>

namespace tessel {
namespace {

// Only a layout the program wrote, unchanged, is handed to the GUI library: a file of someone
// else's, an older one without the first line, or one changed by a byte is not.
TEST(LayoutFile, OnlyAnUnchangedLayoutOfTheProgramsOwnIsTaken) {
    const std::string layout = "[Window][SettingsWindow]\nPos=0,0\nSize=382,768\n\n";
    const std::string written = layoutFileText(layout);
    EXPECT_EQ(vouchedLayout(written), layout);
    EXPECT_EQ(vouchedLayout(layoutFileText("")), "");
    std::string changed = written;
    changed[changed.find("382")] = '9';
    const std::string refused[] = {
        layout,
        "[Table][0x00000001,-5]\n",
        changed,
        written.substr(0, written.size() - 1),
        "; bank-conflicts layout\n" + layout,
        "",
    };
    for (const std::string& text : refused) {
        EXPECT_FALSE(vouchedLayout(text).has_value()) << text;
    }
}

} // namespace
} // namespace tessel
