#include "ProgramRun.h"

#include "experiments/KernelTable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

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

// On a screen of twice the usual density (Xft.dpi 192) the window, its text and every widget
// are twice as large: the window is 2732 x 1536, a line of text about twice as tall, and clicks
// at the scaled places work, the right end of the widest row of controls included.
TEST(HighDensityScreen, EverythingScalesAndStillWorks) {
    OwnXServer server("2800x1600x24");
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    const DisplayFor display(server.name());
    ASSERT_EQ(std::system("xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "
                          "'Xft.dpi: 192' >/dev/null 2>&1"),
              0);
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

// A content scale the GUI cannot draw at (Xft.dpi 1, text, 10000) starts the window all the same,
// at the nearest scale it can draw (1 where the figure is no scale at all), no larger than the
// screen, with a warning naming the screen's figure; the window closes as usual.
TEST(HighDensityScreen, ScalesOutsideTheRangeAreMadeDrawable) {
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
