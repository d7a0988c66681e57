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

// A crafted file that carries its own checksum hands the library only window sections within
// bounds: a table of -5 columns crashed it before the first frame.
TEST(LayoutFile, ACraftedLayoutIsCutToWhatTheProgramWrites) {
    const std::string window = "[Window][SettingsWindow]\nPos=0,0\nSize=382,768\nCollapsed=0\n\n";
    struct Case {
        std::string layout;
        std::string handed;
    };
    const Case cases[] = {
        {window, window},
        {"[Table][0x00000001,-5]\nColumn 0 Width=5\n\n" + window, window},
        {window + "[Docking][Data]\nDockSpace ID=0x1\n", window},
        {"[Window][A]\nPos=-5,99999999\nSize=-3,4\nCollapsed=2\nScroll=1,1\n", "[Window][A]\n"},
        {"[Window][B]\nSize=10 ,4\nPos=1,2x\nSize=64,64\n", "[Window][B]\nSize=64,64\n"},
        {"Pos=1,1\n[Window][]\nPos=1,1\n", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vouchedLayout(layoutFileText(c.layout)), c.handed) << c.layout;
    }
}

} // namespace
} // namespace tessel
