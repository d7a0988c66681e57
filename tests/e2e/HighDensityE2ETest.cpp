#include "ProgramRun.h"

#include "experiments/KernelTable.h"
#include "files/SettingsFile.h"
#include "gui/Palette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace tessel::e2e {
namespace {

constexpr Rgb radioSelected{66, 150, 250};

bool near(const Rgb& a, const Rgb& b) {
    return std::abs(a.r - b.r) <= 3 && std::abs(a.g - b.g) <= 3 && std::abs(a.b - b.b) <= 3;
}

// Points the test's own X clients (xdotool, the X session) at another display while it lives.
class DisplayFor {
public:
    explicit DisplayFor(const std::string& display) {
        if (const char* old = std::getenv("DISPLAY")) {
            previous = old;
        }
        setenv("DISPLAY", display.c_str(), 1);
    }
    ~DisplayFor() {
        if (previous) {
            setenv("DISPLAY", previous->c_str(), 1);
        } else {
            unsetenv("DISPLAY");
        }
    }
    DisplayFor(const DisplayFor&) = delete;
    DisplayFor& operator=(const DisplayFor&) = delete;

private:
    std::optional<std::string> previous;
};

// A screen of its own at twice the usual density (Xft.dpi 192), room for a 2732 x 1536 window;
// the test's X clients reach it while the test lives.
class HighDensityScreen : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
        display.emplace(server.name());
        ASSERT_EQ(std::system("xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "
                              "'Xft.dpi: 192' >/dev/null 2>&1"),
                  0);
    }

    OwnXServer server{"2800x1600x24"};
    std::optional<DisplayFor> display;
};

// On a screen of twice the usual density (Xft.dpi 192) the window, its text and every widget
// are twice as large: the window is 2732 x 1536, a line of text about twice as tall, and clicks
// at the scaled places work, the right end of the widest row of controls included.
TEST_F(HighDensityScreen, EverythingScalesAndStillWorks) {
    const std::string folder = copyOfShaderDirectory();
    std::optional<ProgramRun> run;
    run.emplace(folder, server.name(), Input::Closed);
    XSession x;
    const XWindow window = x.findWindow(run->pid(), 60s);
    ASSERT_NE(window, 0u) << run->standardError();
    int width = 0, height = 0;
    ASSERT_TRUE(x.windowSize(window, width, height));
    EXPECT_EQ(width, 2732);
    EXPECT_EQ(height, 1536);
    // The N-body radio, at twice its usual place, once the first frame is shown.
    ASSERT_TRUE(
        waitUntil([&] { return x.grab(window) && near(x.pixel(24, 204), radioSelected); }, 30s))
        << run->standardError();

    // The bands are twice as thick as at the usual density (8 rows): the first one met going down
    // the middle of the picture, where the bands run straight across at stride 1.
    int bandTop = -1, bandRows = 0;
    for (int y = 150; y < 900 && (bandTop < 0 || y == bandTop + bandRows); ++y) {
        const Rgb c = x.pixel(1639, y);
        if (!near(c, Rgb{51, 51, 51})) {
            bandTop = bandTop < 0 ? y : bandTop;
            ++bandRows;
        }
    }
    EXPECT_GE(bandRows, 15) << "band from row " << bandTop;
    EXPECT_LE(bandRows, 17) << "band from row " << bandTop;

    // "reduce operation", the first line: 8 or 9 rows of pixels at the usual density.
    int top = -1, bottom = -1;
    for (int y = 0; y < 60; ++y) {
        for (int px = 50; px < 300; ++px) {
            const Rgb c = x.pixel(px, y);
            if (c.r > 200 && c.g > 200 && c.b > 200) {
                top = top < 0 ? y : top;
                bottom = y;
            }
        }
    }
    EXPECT_GE(bottom - top + 1, 14) << "text rows " << top << " to " << bottom;
    EXPECT_LE(bottom - top + 1, 24) << "text rows " << top << " to " << bottom;

    const std::string id = std::to_string(window);
    // "Broadcast" and the "numbers" box at the end of the palette row, where the widget map
    // places them.
    const auto centreOf = [&](const std::string& label, bool radio) {
        std::optional<std::array<float, 4>> r;
        EXPECT_TRUE(waitUntil([&] { return (r = widgetRect(folder, label)).has_value(); }, 30s))
            << label;
        const std::array<float, 4> rect = r.value_or(std::array<float, 4>{});
        const float x = radio ? rect[0] + rect[3] / 2 : rect[0] + rect[2] / 2;
        return std::to_string(static_cast<int>(x)) + " " +
               std::to_string(static_cast<int>(rect[1] + rect[3] / 2));
    };
    const std::string broadcast = centreOf("Broadcast", true);
    ASSERT_EQ(xdotool("mousemove --window " + id + " " + broadcast + " click 1"), 0);
    const int bx = std::stoi(broadcast);
    const int by = std::stoi(broadcast.substr(broadcast.find(' ') + 1));
    ASSERT_TRUE(
        waitUntil([&] { return x.grab(window) && near(x.pixel(bx, by), radioSelected); }, 30s));
    ASSERT_TRUE(settingsSectionOpened(folder, window, "display", "numbers", 30s, 1536.0f));
    // Input queued before the close is applied before the settings are saved.
    ASSERT_EQ(xdotool("mousemove --window " + id + " " + centreOf("numbers", true) + " click 1"),
              0);
    x.requestClose(window);
    const auto code = run->waitForExit(30s);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0) << run->standardError();
    const std::string saved =
        fileText((std::filesystem::path(folder) / "bank-conflicts-settings.json").string());
    EXPECT_NE(saved.find("\"numbers\": true"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"slot\": " + std::to_string(slotOf(Kernel::NBodyBroadcast))),
              std::string::npos)
        << saved;
    run.reset();
    std::filesystem::remove_all(folder);
}

// The user's shader at twice the usual density, in both themes: the shader window stands
// between the settings window and the picture, its widgets ("sites", "worst", "next conflict",
// "reload", the source's lines) inside it and on the screen, and the picture of the worst site,
// bank 0 in the 32-way colour, right of it, not under it.
TEST_F(HighDensityScreen, TheShaderWindowAndThePictureDoNotOverlap) {
    const std::string transpose = (std::filesystem::path(TESSEL_SOURCE_DIR) / "tests" / "fixtures" /
                                   "inspect" / "transpose.comp")
                                      .string();
    for (const Theme theme : {Theme::Dark, Theme::Light}) {
        SCOPED_TRACE(themeKey(theme));
        const std::string folder = copyOfShaderDirectory();
        Choices choices;
        choices.theme = theme;
        ASSERT_EQ(saveSettings(folder + "/bank-conflicts-settings.json", choices), "");
        std::optional<ProgramRun> run;
        run.emplace(folder, server.name(), Input::Closed,
                    std::vector<std::string>{transpose, "-D", "TILE_WIDTH=32"});
        XSession x;
        const XWindow window = x.findWindow(run->pid(), 60s);
        ASSERT_NE(window, 0u) << run->standardError();
        std::optional<std::array<float, 4>> shader;
        ASSERT_TRUE(waitUntil(
            [&] {
                return (shader = widgetRect(folder, "shader window")).has_value() &&
                       widgetRect(folder, "sites").has_value();
            },
            60s))
            << run->standardError();
        const float left = (*shader)[0];
        const float right = left + (*shader)[2];
        EXPECT_GE(left, 0.0f);
        EXPECT_LE(right, 2732.0f);
        EXPECT_LE((*shader)[1] + (*shader)[3], 1536.0f);
        const auto openShader = widgetRect(folder, "open shader");
        ASSERT_TRUE(openShader);
        EXPECT_LE((*openShader)[0] + (*openShader)[2], left + 1.0f);
        for (const char* label : {"sites", "worst", "next conflict", "reload", "line 1"}) {
            const auto r = widgetRect(folder, label);
            ASSERT_TRUE(r) << label;
            EXPECT_GE((*r)[0], left) << label;
            EXPECT_LE((*r)[1] + (*r)[3], 1536.0f) << label;
            // A source line runs on under the source's horizontal scroll, clipped there.
            if (std::string(label) != "line 1") {
                EXPECT_LE((*r)[0] + (*r)[2], right + 1.0f) << label;
            }
        }
        const Rgba worst = degreeColour(32, Palette::Classic, theme);
        const Rgb bankZero{static_cast<int>(std::lround(worst.r * 255.0f)),
                           static_cast<int>(std::lround(worst.g * 255.0f)),
                           static_cast<int>(std::lround(worst.b * 255.0f))};
        // Bank 0's box: a run of the colour, wider than a cell, right of the shader window.
        const auto bankShown = [&] {
            if (!x.grab(window)) {
                return false;
            }
            for (int y = 0; y < 1536; y += 2) {
                int run = 0;
                for (int px = static_cast<int>(right) + 2; px < 2732; ++px) {
                    run = near(x.pixel(px, y), bankZero) ? run + 1 : 0;
                    if (run >= 60) {
                        return true;
                    }
                }
            }
            return false;
        };
        EXPECT_TRUE(waitUntil(bankShown, 60s)) << run->standardError();
        x.requestClose(window);
        EXPECT_EQ(run->waitForExit(30s), std::optional<int>(0)) << run->standardError();
        run.reset();
        std::filesystem::remove_all(folder);
    }
}

// A content scale the GUI cannot draw at (Xft.dpi 1, text, 10000) starts the window all the same,
// at the nearest scale it can draw (1 where the figure is no scale at all), no larger than the
// screen, with a warning naming the screen's figure; the window closes as usual.
TEST(UndrawableContentScale, ScalesOutsideTheRangeAreMadeDrawable) {
    const struct {
        const char* dpi;
        const char* named;
    } cases[] = {{"1", "content scale 0.0104167"},
                 {"text", "content scale 0"},
                 {"10000", "content scale 104.167"}};
    for (const auto& c : cases) {
        OwnXServer server("1600x900x24");
        ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
        const DisplayFor display(server.name());
        ASSERT_EQ(std::system(("xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "
                               "'Xft.dpi: " +
                               std::string(c.dpi) + "' >/dev/null 2>&1")
                                  .c_str()),
                  0);
        const std::string folder = copyOfShaderDirectory();
        std::optional<ProgramRun> run;
        run.emplace(folder, server.name(), Input::Closed);
        XSession x;
        const XWindow window = x.findWindow(run->pid(), 60s);
        ASSERT_NE(window, 0u) << c.dpi << "\n" << run->standardError();
        int width = 0, height = 0;
        ASSERT_TRUE(x.windowSize(window, width, height));
        EXPECT_LE(width, 1600) << c.dpi;
        EXPECT_LE(height, 900) << c.dpi;
        ASSERT_TRUE(waitUntil([&] { return widgetRect(folder, "pause").has_value(); }, 60s))
            << c.dpi << "\n"
            << run->standardError();
        x.requestClose(window);
        const auto code = run->waitForExit(30s);
        ASSERT_TRUE(code.has_value()) << c.dpi;
        EXPECT_EQ(*code, 0) << c.dpi << "\n" << run->standardError();
        EXPECT_NE(run->standardError().find(std::string("WAR: the screen's ") + c.named),
                  std::string::npos)
            << run->standardError();
        run.reset();
        std::filesystem::remove_all(folder);
    }
}

} // namespace
} // namespace tessel::e2e
