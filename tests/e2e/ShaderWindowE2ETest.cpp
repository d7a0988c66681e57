#include "ProgramRun.h"

#include "gui/Palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

namespace tessel::e2e {
namespace {

constexpr auto startTimeout = 60s;
constexpr auto reactionTimeout = 30s;

// A 32 × 32 tile written by rows and read by columns, its row length as given.
std::string tileShader(const std::string& columns) {
    return "#version 450\n"
           "layout(local_size_x = 32, local_size_y = 32) in;\n"
           "layout(std430, binding = 0) buffer Data { float data[]; };\n"
           "shared float tile[32][" +
           columns +
           "];\n"
           "void main() {\n"
           "    uint x = gl_LocalInvocationID.x;\n"
           "    uint y = gl_LocalInvocationID.y;\n"
           "    tile[y][x] = data[y * 32u + x];\n"
           "    barrier();\n"
           "    data[y * 32u + x] = tile[x][y];\n"
           "}\n";
}

Rgb toRgb(const Rgba& c) {
    const auto channel = [](float v) {
        return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
    };
    return {channel(c.r), channel(c.g), channel(c.b)};
}

bool near(const Rgb& a, const Rgb& b) {
    return std::abs(a.r - b.r) <= 3 && std::abs(a.g - b.g) <= 3 && std::abs(a.b - b.b) <= 3;
}

// The program opened on a shader of the test's, in a folder of its own with the shader files;
// closed at the end as a user closes it, which must end it with exit code 0.
class ShaderWindowRun : public ::testing::Test {
protected:
    void SetUp() override {
        folder = copyOfShaderDirectory();
        write(tileShader("32"));
        start({"tile.comp"});
    }
    void start(const std::vector<std::string>& arguments) {
        run.emplace(folder, "", Input::Closed, arguments);
        window = x.findWindow(run->pid(), startTimeout);
        ASSERT_NE(window, 0u) << run->standardError();
        // The pointer where it shows no tooltip over the source: the picture's empty corner.
        ASSERT_EQ(xdotool("mousemove --window " + std::to_string(window) + " 1360 760"), 0);
    }
    void close() {
        if (window != 0 && run->running()) {
            x.requestClose(window);
            const auto code = run->waitForExit(reactionTimeout);
            EXPECT_EQ(code, std::optional<int>(0)) << run->standardError();
        }
        window = 0;
    }
    void TearDown() override {
        close();
        run.reset();
        std::filesystem::remove_all(folder);
    }
    // Clicks into the labelled field and enters the text in place of what it holds.
    void enter(const std::string& label, const std::string& text) {
        const auto field = widgetRect(folder, label);
        ASSERT_TRUE(field) << label;
        ASSERT_EQ(xdotool("mousemove --window " + std::to_string(window) + " " +
                          std::to_string(static_cast<int>((*field)[0] + 20.0f)) + " " +
                          std::to_string(static_cast<int>((*field)[1] + (*field)[3] / 2.0f)) +
                          " click 1"),
                  0);
        ASSERT_EQ(xdotool("key ctrl+a"), 0);
        ASSERT_EQ(xdotool("type --delay 20 " + text), 0);
        ASSERT_EQ(xdotool("key Return"), 0);
        ASSERT_EQ(xdotool("mousemove --window " + std::to_string(window) + " 1360 760"), 0);
    }
    void write(const std::string& text) {
        // Whole at once, as an editor's save replaces the file.
        const std::filesystem::path path = std::filesystem::path(folder) / "tile.comp";
        const std::filesystem::path next = std::filesystem::path(folder) / "tile.comp.new";
        std::ofstream(next) << text;
        std::filesystem::rename(next, path);
    }
    // The colour of the cell beside the line, once the window shows one.
    std::optional<Rgb> cell(int line) {
        const auto row = widgetRect(folder, "line " + std::to_string(line));
        if (!row || !x.grab(window)) {
            return std::nullopt;
        }
        return x.pixel(static_cast<int>((*row)[0]) - 8,
                       static_cast<int>((*row)[1] + (*row)[3] / 2.0f));
    }
    bool cellBecomes(int line, const Rgb& colour) {
        return waitUntil(
            [&] {
                const auto c = cell(line);
                return c && near(*c, colour);
            },
            reactionTimeout);
    }

    // The files in the program's folder whose names start and end as given.
    std::vector<std::filesystem::path> filesLike(const std::string& prefix,
                                                 const std::string& suffix) const {
        return e2e::filesLike(folder, prefix, suffix);
    }
    std::string folder;
    std::optional<ProgramRun> run;
    XSession x;
    unsigned long window = 0;
};

// The plain tile opens with its column load's line in the 32-way colour and its store's in the
// 1-way one; saved with 33 columns the load's line turns 1-way with no restart; a save that does
// not compile keeps the last figures, marked stale, and the compiler's error in the window.
TEST_F(ShaderWindowRun, FollowsTheFileAsItIsSaved) {
    const Rgb oneWay = toRgb(degreeColour(1, Palette::Classic, Theme::Dark));
    const Rgb worst = toRgb(degreeColour(32, Palette::Classic, Theme::Dark));
    ASSERT_TRUE(cellBecomes(10, worst)) << run->standardError();
    EXPECT_TRUE(cellBecomes(8, oneWay));
    for (const char* label : {"sites", "worst", "next conflict", "reload"}) {
        EXPECT_TRUE(widgetRect(folder, label)) << label;
    }
    EXPECT_FALSE(widgetRect(folder, "stale"));

    write(tileShader("33"));
    EXPECT_TRUE(cellBecomes(10, oneWay)) << run->standardError();

    write(tileShader("33") + "this does not compile\n");
    EXPECT_TRUE(
        waitUntil([&] { return widgetRect(folder, "stale").has_value(); }, reactionTimeout));
    EXPECT_TRUE(cellBecomes(10, oneWay));
}

// Another shader opened by its path in "open shader" replaces the first, and is kept among the
// recent ones in the settings file; Ctrl+S writes its sites with inspect's columns, and Shift+F12
// its site's picture (the first, where none costs more), whose caption names the file and line.
TEST_F(ShaderWindowRun, OpensAnotherAndExportsItsSite) {
    const Rgb oneWay = toRgb(degreeColour(1, Palette::Classic, Theme::Dark));
    ASSERT_TRUE(cellBecomes(10, toRgb(degreeColour(32, Palette::Classic, Theme::Dark))))
        << run->standardError();
    std::ofstream(std::filesystem::path(folder) / "padded.comp") << tileShader("33");
    const auto button = widgetRect(folder, "open shader");
    ASSERT_TRUE(button);
    ASSERT_EQ(xdotool("mousemove --window " + std::to_string(window) + " " +
                      std::to_string(static_cast<int>((*button)[0] + (*button)[2] / 2.0f)) + " " +
                      std::to_string(static_cast<int>((*button)[1] + (*button)[3] / 2.0f)) +
                      " click 1"),
              0);
    ASSERT_TRUE(
        waitUntil([&] { return widgetRect(folder, "shader path").has_value(); }, reactionTimeout));
    enter("shader path", "padded.comp");
    EXPECT_TRUE(cellBecomes(10, oneWay)) << run->standardError();
    EXPECT_TRUE(waitUntil(
        [&] {
            return fileText(folder + "/bank-conflicts-settings.json").find("padded.comp") !=
                   std::string::npos;
        },
        reactionTimeout));

    ASSERT_EQ(xdotool("key ctrl+s"), 0);
    ASSERT_TRUE(waitUntil([&] { return !filesLike("bank-conflicts-inspect-", ".csv").empty(); },
                          reactionTimeout));
    const std::vector<std::string> rows =
        crlfLines(fileText(filesLike("bank-conflicts-inspect-", ".csv").front().string()));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].rfind("file,line,column,site,", 0), 0u) << rows[0];
    EXPECT_EQ(rows[2].rfind("padded.comp,10,1,1,tile,load,32,32,1,", 0), 0u) << rows[2];

    ASSERT_EQ(xdotool("key shift+F12"), 0);
    ASSERT_TRUE(waitUntil([&] { return !filesLike("bank-conflicts-picture-", ".svg").empty(); },
                          reactionTimeout));
    EXPECT_FALSE(filesLike("bank-conflicts-picture-", ".png").empty());
    EXPECT_NE(fileText(filesLike("bank-conflicts-picture-", ".svg").front().string())
                  .find("padded.comp:8 store to tile: conflict-free"),
              std::string::npos);
}

// The shader window's right edge, dragged, makes it narrower; its table with it.
TEST_F(ShaderWindowRun, TheWindowIsResizedByItsEdge) {
    ASSERT_TRUE(
        waitUntil([&] { return widgetRect(folder, "sites").has_value(); }, reactionTimeout));
    const auto before = widgetRect(folder, "sites");
    const int edge = static_cast<int>((*before)[0] + (*before)[2]) + 3;
    const std::string w = std::to_string(window);
    ASSERT_EQ(xdotool("mousemove --window " + w + " " + std::to_string(edge) + " 600"), 0);
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(xdotool("mousedown 1"), 0);
    // A step a frame: the GUI reads the pointer once a frame.
    for (int x = edge - 20; x >= edge - 120; x -= 20) {
        std::this_thread::sleep_for(200ms);
        ASSERT_EQ(xdotool("mousemove --window " + w + " " + std::to_string(x) + " 600"), 0);
    }
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(xdotool("mouseup 1"), 0);
    ASSERT_EQ(xdotool("mousemove --window " + w + " 1360 760"), 0);
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto after = widgetRect(folder, "sites");
            return after && (*after)[2] < (*before)[2] - 60.0f;
        },
        reactionTimeout));
}

// The uniforms and constants reflection found are fields in the window: a uniform block's stride
// set on the command line shows there, and a new one entered runs again with it, its line's cell
// following; a specialization constant likewise pads the tile.
TEST_F(ShaderWindowRun, UniformsAndConstantsAreSetInTheWindow) {
    close();
    std::filesystem::copy(std::filesystem::path(TESSEL_SOURCE_DIR) /
                              "tests/fixtures/inspect/uniformStride.comp",
                          std::filesystem::path(folder) / "stride.comp");
    start({"stride.comp", "--set", "stride=2"});
    ASSERT_TRUE(cellBecomes(9, toRgb(degreeColour(2, Palette::Classic, Theme::Dark))))
        << run->standardError();
    enter("##set Params.stride", "32");
    EXPECT_TRUE(cellBecomes(9, toRgb(degreeColour(32, Palette::Classic, Theme::Dark))))
        << run->standardError();

    close();
    std::filesystem::copy(std::filesystem::path(TESSEL_SOURCE_DIR) /
                              "tests/fixtures/inspect/specTile.comp",
                          std::filesystem::path(folder) / "padding.comp");
    start({"padding.comp"});
    ASSERT_TRUE(cellBecomes(14, toRgb(degreeColour(32, Palette::Classic, Theme::Dark))))
        << run->standardError();
    enter("##constant 0", "1");
    EXPECT_TRUE(cellBecomes(14, toRgb(degreeColour(1, Palette::Classic, Theme::Dark))));
}

} // namespace
} // namespace tessel::e2e
