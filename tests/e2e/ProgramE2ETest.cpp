#include "ProgramRun.h"

#include "files/SettingsFile.h"
#include "files/StudyColumns.h"
#include "gui/ConflictPicture.h"
#include "gui/NodeGraph.h"
#include "gui/Palette.h"

#include <gtest/gtest.h>
#include <stb_image.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tessel::e2e {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool underAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool underAddressSanitizer = true;
#else
constexpr bool underAddressSanitizer = false;
#endif
#else
constexpr bool underAddressSanitizer = false;
#endif

constexpr auto startTimeout = 60s;
constexpr auto reactionTimeout = 30s;
// What takes runs to reach: generous, since a machine busy with other work measures slowly.
constexpr auto measuringTimeout = 300s;
constexpr Rgb clearColour{51, 51, 51};
constexpr Rgb radioSelected{66, 150, 250};

bool near(const Rgb& a, const Rgb& b, int tolerance = 3) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

Rgb toRgb(const Rgba& c) {
    auto channel = [](float v) {
        return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
    };
    return {channel(c.r), channel(c.g), channel(c.b)};
}

// The fields of a CSV row whose quoted fields hold no comma after the renderer's: enough for the
// numbers after it.
std::vector<std::string> csvFields(const std::string& row) {
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (const char c : row) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    fields.push_back(field);
    return fields;
}

// A field of a window export's row, by its column's name; empty where the row has none.
std::string seriesField(const std::string& row, const std::string& column) {
    const std::vector<std::string> names = columnNames(RowExport::Window);
    const auto at =
        static_cast<std::size_t>(std::find(names.begin(), names.end(), column) - names.begin());
    const std::vector<std::string> fields = csvFields(row);
    return at < fields.size() ? fields[at] : std::string();
}

// A count of a window export's row (runs: pairs of dispatches; steps: the window's runs of up
// to five pairs); -1 for a row without it.
int countIn(const std::string& row, const char* column = "runs") {
    const std::string count = seriesField(row, column);
    return count.empty() ? -1 : std::stoi(count);
}

// Whether a window export's row has every field but the custom index's two, which only the
// custom kernels fill: a series with its ratio, interval and cycles.
bool allFieldsButTheIndex(const std::string& row) {
    for (const std::string& column : columnNames(RowExport::Window)) {
        if (column != "expression" && column != "width" && seriesField(row, column).empty()) {
            return false;
        }
    }
    return true;
}

std::string describe(const Rgb& c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) +
           ")";
}

struct Point {
    int x, y;
};

// The settings window's widgets by their labels, where the program's widget map
// (BANK_CONFLICTS_WIDGETS) places them: no table of positions to mend when a widget is added
// above another. A label the map does not name within the reaction time fails the test.
class Widgets {
public:
    explicit Widgets(std::string folder) : folder(std::move(folder)) {}

    Point centre(const std::string& label) const {
        const auto r = rect(label);
        return {static_cast<int>(r[0] + r[2] / 2), static_cast<int>(r[1] + r[3] / 2)};
    }
    // The circle of a radio button, left of its label.
    Point radio(const std::string& label) const {
        const auto r = rect(label);
        return {static_cast<int>(r[0] + r[3] / 2), static_cast<int>(r[1] + r[3] / 2)};
    }
    // The "+" of a number field with step buttons, at its right end.
    Point plus(const std::string& label) const {
        const auto r = rect(label);
        return {static_cast<int>(r[0] + r[2] - r[3] / 2), static_cast<int>(r[1] + r[3] / 2)};
    }
    // Left, top, width and height in window pixels.
    std::array<float, 4> rect(const std::string& label) const {
        std::optional<std::array<float, 4>> found;
        waitUntil([&] { return (found = widgetRect(folder, label)).has_value(); }, 30s);
        if (!found) {
            ADD_FAILURE() << "the widget map names no '" << label << "'";
            return {-100.0f, -100.0f, 0.0f, 0.0f};
        }
        return *found;
    }

private:
    std::string folder;
};

// The program started from the folder that holds shader/, its window found; closed at the end
// the way a user closes it, which must end it with exit code 0.
class RunningProgram : public ::testing::Test {
protected:
    // Each test runs the program in a folder of its own, holding a copy of shader/, so that the
    // files it writes (settings, exports) start empty and stay out of the source tree.
    void SetUp() override {
        folder = copyOfShaderDirectory();
        widgets = Widgets(folder);
        start();
    }

    // experiment: the radio button of the experiment the program starts with.
    void start(const std::string& experiment = "N-Body Problem") {
        run.emplace(folder, "", Input::Closed);
        window = x.findWindow(run->pid(), startTimeout);
        ASSERT_NE(window, 0u) << run->standardError();
        // Input is for the GUI once it has drawn its first frame.
        ASSERT_TRUE(shows([&] { return near(at(widgets.radio(experiment)), radioSelected); }))
            << run->standardError();
    }

    // Closes the window as a user does; the program must end with exit code 0 and no error.
    void close() {
        if (window != 0 && run->running()) {
            x.requestClose(window);
            const auto code = run->waitForExit(reactionTimeout);
            ASSERT_TRUE(code.has_value()) << "the program did not end after the close request";
            EXPECT_EQ(*code, 0) << run->standardError();
            EXPECT_EQ(run->standardError().find("ERR: "), std::string::npos)
                << run->standardError();
        }
        window = 0;
    }

    // Starts the program anew with these choices in its settings file.
    void restartWith(const Choices& choices, const std::string& experiment = "N-Body Problem") {
        close();
        const auto path = std::filesystem::path(folder) / "bank-conflicts-settings.json";
        ASSERT_EQ(saveSettings(path.string(), choices), "");
        start(experiment);
    }

    void TearDown() override {
        close();
        // Ends the program by its PID should it still run.
        run.reset();
        std::filesystem::remove_all(folder);
    }

    // The files in the program's folder whose names start and end as given.
    std::vector<std::filesystem::path> filesLike(const std::string& prefix,
                                                 const std::string& suffix) const {
        return e2e::filesLike(folder, prefix, suffix);
    }

    // Saves the series with Ctrl+S and returns the running series' row of the export: what the
    // program really has committed (kernel, base, stride, sizes, banks, ...).
    // Scrolls the settings window to its end and waits until the widget has come to rest within
    // the window.
    bool scrolledTo(const std::string& label) {
        return settingsScrolledTo(folder, window, label, 6, reactionTimeout);
    }

    // Opens the settings window's section that holds `inside` and waits until it rests in view.
    bool opened(const std::string& section, const std::string& inside) {
        return settingsSectionOpened(folder, window, section, inside, reactionTimeout);
    }

    std::string currentSeriesRow() {
        const std::size_t before = filesLike("bank-conflicts-", "-samples.csv").size();
        EXPECT_EQ(xdotool("key ctrl+s"), 0);
        if (!waitUntil([&] { return filesLike("bank-conflicts-", "-samples.csv").size() > before; },
                       reactionTimeout)) {
            return "no export: " + run->standardError();
        }
        // The series file is written first.
        const std::string samples = filesLike("bank-conflicts-", "-samples.csv").back().string();
        const std::vector<std::string> rows = crlfLines(fileText(
            samples.substr(0, samples.size() - std::string("-samples.csv").size()) + ".csv"));
        return rows.empty() ? "empty export" : rows.back();
    }

    // Exports until the running series' row holds the text or the deadline passes; a change the
    // program takes a while to apply is then in effect.
    ::testing::AssertionResult seriesRowBecomes(const std::string& text) {
        std::string row;
        if (waitUntil(
                [&] {
                    row = currentSeriesRow();
                    return ("," + row).find(text) != std::string::npos;
                },
                reactionTimeout)) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "the series row stayed " << row;
    }

    bool settingsAreaHas(const Rgb& colour) const {
        for (int y = 0; y < 768; y += 1) {
            for (int px = 0; px < 380; ++px) {
                if (near(x.pixel(px, y), colour, 2)) {
                    return true;
                }
            }
        }
        return false;
    }

    void click(Point p) {
        ASSERT_EQ(xdotool("mousemove --window " + std::to_string(window) + " " +
                          std::to_string(p.x) + " " + std::to_string(p.y) + " click 1"),
                  0);
    }

    void typeInto(Point field, const std::string& text, bool enter) {
        click(field);
        // Quick taps, as a user types: the program's input queue keeps presses and releases that
        // fall between two frames.
        ASSERT_EQ(xdotool("key ctrl+a"), 0);
        ASSERT_EQ(xdotool("type --delay 20 " + text), 0);
        if (enter) {
            ASSERT_EQ(xdotool("key Return"), 0);
        }
    }

    Rgb at(Point p) const { return x.pixel(p.x, p.y); }

    // A pixel inside a node's button, left of its centred label.
    Rgb nodePixel(const GraphNode& node) const {
        const RelativeRect& r = node.rect();
        const int top = 768 - r.height() - r.y();
        return x.pixel(r.x() + 6, top + 6);
    }

    // The centre of an edge's band where it runs at column px.
    Rgb bandPixel(const EdgeMesh& edge, float px) const {
        const auto& c = edge.corners();
        const float t = (px - c[0].x) / (c[2].x - c[0].x);
        const float upper = c[0].y + t * (c[2].y - c[0].y);
        const float lower = c[1].y + t * (c[3].y - c[1].y);
        const int glRow = static_cast<int>((upper + lower) / 2.0f);
        return x.pixel(static_cast<int>(px), 767 - glRow);
    }

    // Grabs the window until the condition holds on one picture.
    bool shows(const std::function<bool()>& condition) {
        return waitUntil([&] { return x.grab(window) && condition(); }, reactionTimeout);
    }

    void savePicture(const std::string& name) {
        x.grab(window);
        x.savePpm((std::filesystem::temp_directory_path() / (name + ".ppm")).string());
    }

    // wordsAt: the distinct words each bank serves.
    bool banksShow(const std::function<int(int)>& wordsAt) {
        for (const GraphNode& bank : bankNodes()) {
            if (!near(nodePixel(bank),
                      toRgb(degreeColour(wordsAt(bank.index()), Palette::Classic)))) {
                return false;
            }
        }
        return true;
    }

    void expectBanks(const std::function<int(int)>& wordsAt) {
        for (const GraphNode& bank : bankNodes()) {
            const Rgb expected = toRgb(degreeColour(wordsAt(bank.index()), Palette::Classic));
            EXPECT_TRUE(near(nodePixel(bank), expected))
                << bank.label() << " shows " << describe(nodePixel(bank)) << ", expected "
                << describe(expected);
        }
    }

    // Just left of bank 0's box there is band, left of the other banks background.
    bool bandsEndOnlyAtBankZero() const {
        for (const GraphNode& bank : bankNodes()) {
            const RelativeRect& r = bank.rect();
            const bool band = !near(x.pixel(1088, 768 - r.y() - r.height() / 2), clearColour);
            if (band != (bank.index() == 0)) {
                return false;
            }
        }
        return true;
    }

    // Whether a band runs from the thread to the bank, seen halfway between the columns, where
    // no other band of the pictures tested here passes.
    bool bandShown(int thread, int bank) const {
        const EdgeMesh probe(threadNodes()[static_cast<std::size_t>(thread)],
                             bankNodes()[static_cast<std::size_t>(bank)], size);
        return !near(bandPixel(probe, 863.0f), clearColour, 2);
    }

    // The picture's boxes as the program lays them out, for the size given.
    void buildNodeGraph(const SizeSource& at, int rows = nodesPerColumn) { graph.build(at, rows); }
    const std::vector<GraphNode>& threadNodes() const { return graph.threads(); }
    const std::vector<GraphNode>& bankNodes() const { return graph.banks(); }

    FixedSize size{1366, 768};
    NodeGraph graph{size};
    std::string folder;
    Widgets widgets{""};
    XSession x;
    std::optional<ProgramRun> run;
    XWindow window = 0;
};

TEST_F(RunningProgram, StartsWithTheGeneralizedNBodyPicture) {
    int width = 0, height = 0;
    ASSERT_TRUE(x.windowSize(window, width, height));
    EXPECT_EQ(width, 1366);
    EXPECT_EQ(height, 768);
    ASSERT_TRUE(shows([&] { return near(at(widgets.radio("N-Body Problem")), radioSelected); }));
    savePicture("bank-conflicts-start");

    EXPECT_TRUE(near(at(widgets.radio("Generalized")), radioSelected));
    EXPECT_FALSE(near(at(widgets.radio("Broadcast")), radioSelected));
    // On a busy machine the picture may come a few frames after the settings window.
    ASSERT_TRUE(shows([&] { return banksShow([](int) { return 1; }) && bandShown(15, 15); }));
    // The settings window fills the left 382 pixels at full height; the clear colour follows.
    for (const int y : {5, 400, 760}) {
        EXPECT_FALSE(near(x.pixel(380, y), clearColour)) << y;
        EXPECT_TRUE(near(x.pixel(383, y), clearColour)) << y;
    }
    for (const GraphNode& thread : threadNodes()) {
        EXPECT_TRUE(near(nodePixel(thread), toRgb(distinctPalette[16]))) << thread.label();
    }
    expectBanks([](int) { return 1; });
    for (int i = 0; i < 16; ++i) {
        EXPECT_TRUE(bandShown(i, i)) << "band " << i;
    }
    EXPECT_FALSE(bandShown(0, 1));

    const std::string out = run->standardOutput();
    EXPECT_EQ(out.rfind("Vendor: ", 0), 0u) << out;
    EXPECT_NE(out.find("\nRenderer: "), std::string::npos);
    EXPECT_NE(out.find("\nVersion: "), std::string::npos);
    EXPECT_EQ(run->standardError().rfind("GL-context version: 4.", 0), 0u);
}

TEST_F(RunningProgram, BroadcastPutsEveryThreadOnBankZero) {
    click(widgets.centre("Broadcast"));
    ASSERT_TRUE(shows([&] { return near(at(widgets.radio("Broadcast")), radioSelected); }));
    ASSERT_TRUE(shows([&] { return banksShow([](int j) { return j == 0 ? 1 : 0; }); }));
    expectBanks([](int j) { return j == 0 ? 1 : 0; });
    ASSERT_TRUE(shows([&] { return bandsEndOnlyAtBankZero(); }));
}

// The picture shows one load at a time: the first load of two consecutive elements reads 2i, so
// half the banks serve two words each and half are idle, as the caption says; the stepper's next
// load reads 2i + 1, the other half.
TEST_F(RunningProgram, TwoConsecutiveElementsShowOneLoadAtATime) {
    click(widgets.centre("reduce operation"));
    ASSERT_TRUE(shows([&] { return near(at(widgets.radio("linear addressing")), radioSelected); }));
    click(widgets.centre("two consecutive elements"));
    ASSERT_TRUE(
        shows([&] { return near(at(widgets.radio("two consecutive elements")), radioSelected); }));
    ASSERT_TRUE(shows([&] { return banksShow([](int j) { return j % 2 == 0 ? 2 : 0; }); }))
        << run->standardError();
    savePicture("bank-conflicts-consecutive");
    // Thread 1 reads element 2: a band to bank 2, none to banks 1 and 3.
    EXPECT_TRUE(bandShown(1, 2));
    EXPECT_FALSE(bandShown(1, 3));
    EXPECT_FALSE(bandShown(1, 1));
    click(widgets.plus("shownLoad"));
    // The bands are drawn before the boxes of a frame: both are waited for.
    ASSERT_TRUE(shows([&] {
        return banksShow([](int j) { return j % 2 == 1 ? 2 : 0; }) && bandShown(1, 3) &&
               !bandShown(1, 2);
    })) << run->standardError();
    // Back to linear addressing: thread i to bank i again.
    click(widgets.centre("reduce operation"));
    ASSERT_TRUE(shows([&] { return bandShown(1, 1) && !bandShown(1, 2); }));
    expectBanks([](int) { return 1; });
}

// Every radio button, clicked once in turn, selects itself and the kernel whose access the
// picture then shows; "Buffer only" pressed again returns to its widgets.centre("Broadcast")
// kernel.
TEST_F(RunningProgram, RadioButtonsSelectTheirKernels) {
    const auto one = [](int) { return 1; };
    // The first load of two consecutive elements: the even banks serve two words each.
    const auto two = [](int j) { return j % 2 == 0 ? 2 : 0; };
    const auto bankZero = [](int j) { return j == 0 ? 1 : 0; };
    struct Step {
        const char* button;
        Point at;
        Point radio;
        std::function<int(int)> banks;
    };
    const Step steps[] = {
        {"reduce operation", widgets.centre("reduce operation"), widgets.radio("linear addressing"),
         one},
        {"two consecutive elements", widgets.centre("two consecutive elements"),
         widgets.radio("two consecutive elements"), two},
        {"linear addressing", {80, 35}, widgets.radio("linear addressing"), one},
        {"N-Body Problem", widgets.centre("N-Body Problem"), widgets.radio("Generalized"), one},
        {"Broadcast", widgets.centre("Broadcast"), widgets.radio("Broadcast"), bankZero},
        {"Generalized", widgets.centre("Generalized"), widgets.radio("Generalized"), one},
        {"Buffer only", widgets.centre("Buffer only"), widgets.radio("Broadcast##2nd"), bankZero},
        {"Generalized##3rd", {60, 335}, {23, 335}, one},
        {"Broadcast##2nd", {60, 312}, widgets.radio("Broadcast##2nd"), bankZero},
        {"Generalized##3rd again", {60, 335}, {23, 335}, one},
        {"Buffer only again", widgets.centre("Buffer only"), widgets.radio("Broadcast##2nd"),
         bankZero},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.button);
        click(step.at);
        ASSERT_TRUE(shows([&] { return near(at(step.radio), radioSelected); }));
        ASSERT_TRUE(shows([&] { return banksShow(step.banks); }));
    }
}

TEST_F(RunningProgram, BufferOnlySelectsItsBroadcastKernel) {
    click(widgets.centre("Buffer only"));
    ASSERT_TRUE(shows([&] { return near(at(widgets.radio("Broadcast##2nd")), radioSelected); }));
    expectBanks([](int j) { return j == 0 ? 1 : 0; });
    // Back to the N-body problem: widgets.centre("Generalized"), without the
    // widgets.centre("Broadcast") flag.
    click(widgets.centre("N-Body Problem"));
    ASSERT_TRUE(shows([&] { return near(at(widgets.radio("Generalized")), radioSelected); }));
    ASSERT_TRUE(shows([&] { return banksShow([](int) { return 1; }); }));
}

TEST_F(RunningProgram, StrideTwoAndSixteenConflict) {
    // Stride 0: one word for every thread, widgets.centre("Broadcast") in one access.
    typeInto(widgets.centre("stride"), "0", false);
    ASSERT_TRUE(shows([&] { return banksShow([](int j) { return j == 0 ? 1 : 0; }); }))
        << run->standardError();
    ASSERT_TRUE(shows([&] { return bandsEndOnlyAtBankZero(); }));
    typeInto(widgets.centre("stride"), "2", false);
    ASSERT_TRUE(shows([&] { return banksShow([](int j) { return j % 2 == 0 ? 2 : 0; }); }))
        << run->standardError();
    expectBanks([](int j) { return j % 2 == 0 ? 2 : 0; });
    typeInto(widgets.centre("stride"), "16", false);
    ASSERT_TRUE(shows([&] { return banksShow([](int j) { return j == 0 ? 16 : 0; }); }))
        << run->standardError();
    ASSERT_TRUE(shows([&] { return bandsEndOnlyAtBankZero(); }));
    savePicture("bank-conflicts-stride16");
}

// Resting the pointer on a thread shows its word and bank in a tooltip beside the pointer.
TEST_F(RunningProgram, HoveringAThreadShowsItsWord) {
    const RelativeRect& r = threadNodes()[1].rect();
    const int x0 = r.x() + r.width() / 2;
    const int y0 = 768 - r.y() - r.height() / 2;
    // Below and right of the pointer, where the tooltip opens, between the bands of threads 1
    // and 2 right of the thread column, lies the background at first.
    const auto tooltipArea = [&] {
        int differing = 0;
        for (int y = y0 + 12; y < y0 + 22; ++y) {
            for (int px = x0 + 60; px < x0 + 200; ++px) {
                differing += near(x.pixel(px, y), clearColour, 2) ? 0 : 1;
            }
        }
        return differing;
    };
    ASSERT_TRUE(shows([&] { return tooltipArea() == 0; }));
    ASSERT_EQ(xdotool("mousemove --window " + std::to_string(window) + " " + std::to_string(x0) +
                      " " + std::to_string(y0)),
              0);
    ASSERT_TRUE(shows([&] { return tooltipArea() > 100; }));
    savePicture("bank-conflicts-tooltip");
}

// 32 banks: 32 thread and bank rows in the same area, and stride 32 puts all 32 threads on bank
// 0 with 32 distinct words, the worst colour.
TEST_F(RunningProgram, ThirtyTwoBanksShowThirtyTwoRows) {
    click(widgets.centre("32 banks"));
    ASSERT_TRUE(shows([&] { return near(at(widgets.radio("32 banks")), radioSelected); }));
    buildNodeGraph(size, 32);
    ASSERT_TRUE(shows([&] { return banksShow([&](int) { return 1; }); })) << run->standardError();
    EXPECT_TRUE(near(nodePixel(threadNodes()[31]), toRgb(distinctPalette[16])));
    // A degree has its 16-bank colour: two words are the same yellow.
    typeInto(widgets.centre("stride"), "2", true);
    ASSERT_TRUE(shows([&] {
        return near(nodePixel(bankNodes()[0]), toRgb(degreeColour(2, Palette::Classic)));
    })) << describe(nodePixel(bankNodes()[0]));
    typeInto(widgets.centre("stride"), "32", true);
    const Rgb all = toRgb(degreeColour(32, Palette::Classic));
    ASSERT_TRUE(shows([&] {
        return near(nodePixel(bankNodes()[0]), all) &&
               near(nodePixel(bankNodes()[1]), toRgb(degreeColour(0, Palette::Classic)));
    })) << describe(nodePixel(bankNodes()[0]));
    savePicture("bank-conflicts-32-banks");
}

// A typed index as a user meets it: the preset column read of a 32 x 32 tile puts every thread
// on bank 0, 32 words deep; padding the rows to 33 words, typed and confirmed with Enter, gives
// every bank one word; a text that does not parse is refused under the field and the picture
// keeps the last good index.
TEST_F(RunningProgram, CustomAccessFromAPresetAndTheField) {
    ASSERT_TRUE(opened("custom index", "presets"));
    click(widgets.radio("Custom access"));
    ASSERT_TRUE(shows([&] { return near(at(widgets.radio("Custom access")), radioSelected); }));
    click(widgets.radio("32 banks"));
    ASSERT_TRUE(shows([&] { return near(at(widgets.radio("32 banks")), radioSelected); }));
    buildNodeGraph(size, 32);
    click(widgets.centre("presets"));
    click(widgets.centre("column read of a 32 \xc3\x97 32 tile"));
    const Rgb thirtyTwoWay = toRgb(degreeColour(32, Palette::Classic));
    const Rgb idle = toRgb(degreeColour(0, Palette::Classic));
    const auto columnRead = [&] {
        if (!near(nodePixel(bankNodes()[0]), thirtyTwoWay)) {
            return false;
        }
        for (std::size_t bank = 1; bank < bankNodes().size(); ++bank) {
            if (!near(nodePixel(bankNodes()[bank]), idle)) {
                return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(shows(columnRead)) << describe(nodePixel(bankNodes()[0])) << "\n"
                                   << run->standardError();
    // The legend's entry for 25-32 words has the same colour.
    EXPECT_TRUE(shows([&] {
        for (int y = 80; y < 300; ++y) {
            if (near(x.pixel(1203, y), thirtyTwoWay, 2)) {
                return true;
            }
        }
        return false;
    }));

    typeInto(widgets.centre("index"), "'x * 33 + y'", true);
    const Rgb oneWord = toRgb(degreeColour(1, Palette::Classic));
    ASSERT_TRUE(shows([&] { return banksShow([](int) { return 1; }); }))
        << describe(nodePixel(bankNodes()[0])) << " expected " << describe(oneWord) << "\n"
        << run->standardError();
    EXPECT_TRUE(seriesRowBecomes(",computeCustomAccess,0,1,4096,64,32,"));
    EXPECT_NE(("," + currentSeriesRow()).find(",x * 33 + y,32"), std::string::npos);

    // Refused with its reason in red under the field; the picture stays, and nothing below the
    // field moves: the message has its place, the same offset and height, whether shown or not.
    // (What follows it, the measurement's lines, changes with the runs.)
    const auto place = [&] {
        const auto message = widgets.rect("index message");
        return std::array<float, 2>{message[1] - widgets.rect("index")[1], message[3]};
    };
    const auto empty = place();
    typeInto(widgets.centre("index"), "'x * 33 + tidx'", true);
    ASSERT_TRUE(shows([&] { return settingsAreaHas(Rgb{255, 89, 76}); })) << run->standardError();
    // Read again until two readings of the map agree: the message is scrolled to a frame later.
    EXPECT_TRUE(waitUntil([&] { return place() == empty; }, 5s))
        << place()[0] << " " << place()[1] << " against " << empty[0] << " " << empty[1];
    savePicture("bank-conflicts-custom-refused");
    expectBanks([](int) { return 1; });
    EXPECT_NE(("," + currentSeriesRow()).find(",x * 33 + y,32"), std::string::npos);
}

// Keys tapped faster than the frames come, all in one burst: Ctrl+A, "16", Return in the stride
// field give stride 16, and three quick Return taps commit a size.
TEST_F(RunningProgram, QuickKeysAreNeverLost) {
    ASSERT_TRUE(shows([&] { return near(at(widgets.radio("N-Body Problem")), radioSelected); }));
    click(widgets.centre("stride"));
    ASSERT_EQ(xdotool("key ctrl+a 1 6 Return"), 0);
    ASSERT_TRUE(shows([&] { return banksShow([](int j) { return j == 0 ? 16 : 0; }); }))
        << run->standardError();

    click(widgets.centre("LOCAL_SIZE_INPUT"));
    ASSERT_EQ(xdotool("key ctrl+a 3 2 Return Return Return"), 0);
    const std::string row = currentSeriesRow();
    EXPECT_NE(("," + row).find(",computeNBodyDynamic,0,16,4096,32,16,"), std::string::npos) << row;
}

// The conflict-free reference is timed beside the kernel: the window shows the software
// renderer's warning and the plot; Ctrl+S writes the series with a ratio and its interval, and a
// change moves the running series into the table, so the next export has both.
TEST_F(RunningProgram, TimesAgainstTheReferenceAndExportsTheSeries) {
    const auto started = std::chrono::steady_clock::now();
    // A series enters the table once it has stood a second and holds ten runs. Exported a second
    // apart: input drops the pair of dispatches under way, so a stream of Ctrl+S on a busy machine
    // would leave no pair to finish.
    ASSERT_TRUE(waitUntil(
        [&] {
            std::this_thread::sleep_for(1s);
            return countIn(currentSeriesRow(), "steps") >= 10 &&
                   std::chrono::steady_clock::now() - started > 1500ms;
        },
        measuringTimeout));
    typeInto(widgets.centre("stride"), "16", false);
    // Exported until the series has runs enough for a ratio and its interval, however slow the
    // machine is today.
    std::vector<std::string> rows;
    std::string samplesPath;
    const bool complete = waitUntil(
        [&] {
            std::this_thread::sleep_for(1s);
            const std::size_t before = filesLike("bank-conflicts-", "-samples.csv").size();
            EXPECT_EQ(xdotool("key ctrl+s"), 0);
            if (!waitUntil(
                    [&] { return filesLike("bank-conflicts-", "-samples.csv").size() > before; },
                    reactionTimeout)) {
                return false;
            }
            samplesPath = filesLike("bank-conflicts-", "-samples.csv").back().string();
            const std::string series =
                samplesPath.substr(0, samplesPath.size() - std::string("-samples.csv").size()) +
                ".csv";
            rows = crlfLines(fileText(series));
            return rows.size() == 3 && allFieldsButTheIndex(rows[2]);
        },
        measuringTimeout);
    ASSERT_EQ(rows.size(), 3u) << run->standardError();
    EXPECT_TRUE(complete) << rows[2];
    EXPECT_EQ(rows[0].rfind("kernel,base,stride,", 0), 0u);
    // The first series, stride 1, ended when stride 16 was typed; the current one is last.
    EXPECT_NE(("," + rows[1]).find(",computeNBodyDynamic,0,1,4096,64,16,"), std::string::npos)
        << rows[1];
    EXPECT_NE(("," + rows[2]).find(",computeNBodyDynamic,0,16,4096,64,16,"), std::string::npos)
        << rows[2];
    EXPECT_EQ(seriesField(rows[2], "renderer").rfind("llvmpipe", 0), 0u) << rows[2];
    // Ratio, low and high are all there: no empty field but the index's.
    EXPECT_TRUE(allFieldsButTheIndex(rows[2])) << rows[2];
    const std::vector<std::string> samples = crlfLines(fileText(samplesPath));
    ASSERT_GT(samples.size(), 3u);
    EXPECT_EQ(samples[0], "run,selected_ms,reference_ms");
    EXPECT_EQ(samples[1].rfind("1,", 0), 0u);
    EXPECT_NE(run->standardError().find("INF: saved bank-conflicts-"), std::string::npos);

    // The history's plot and histogram in their colour, and the display section's warning of
    // the software renderer ("software renderer: timings do not show ...") in its orange.
    ASSERT_TRUE(opened("compare and scan", "History of this series"));
    EXPECT_TRUE(shows([&] { return settingsAreaHas(Rgb{255, 153, 51}); }));
    ASSERT_TRUE(opened("display", "timing in pictures"));
    EXPECT_TRUE(shows([&] { return settingsAreaHas(Rgb{230, 179, 0}); }));
}

// F12 writes the window's pixels as they are shown (paused first, so that the answer above the
// picture stands still).
TEST_F(RunningProgram, F12SavesTheWindowAsShown) {
    ASSERT_EQ(
        xdotool("mousemove --window " + std::to_string(window) + " 200 700 key F8 sleep 1 key F12"),
        0);
    // The file is whole once the program has said so.
    ASSERT_TRUE(waitUntil(
        [&] {
            return run->standardError().find("INF: saved bank-conflicts-") != std::string::npos;
        },
        reactionTimeout))
        << run->standardError();
    ASSERT_EQ(filesLike("bank-conflicts-", ".png").size(), 1u);
    int width = 0, height = 0, channels = 0;
    unsigned char* png =
        stbi_load(filesLike("bank-conflicts-", ".png")[0].c_str(), &width, &height, &channels, 3);
    ASSERT_NE(png, nullptr);
    const std::unique_ptr<unsigned char, void (*)(void*)> owner(png, stbi_image_free);
    ASSERT_EQ(width, 1366);
    ASSERT_EQ(height, 768);
    ASSERT_TRUE(x.grab(window));
    // Right of the settings window nothing changes from frame to frame but the strip that now
    // says the file was saved: elsewhere the file and the screen must agree to the pixel.
    int differing = 0;
    for (int y = 0; y < 768; ++y) {
        if (y >= 40 && y < 80) {
            continue;
        }
        for (int px = 390; px < 1366; ++px) {
            const unsigned char* p = png + (static_cast<std::size_t>(y) * 1366 + px) * 3;
            differing += near(x.pixel(px, y), Rgb{p[0], p[1], p[2]}, 0) ? 0 : 1;
        }
    }
    EXPECT_EQ(differing, 0);
}

// For a slide: the light theme draws the picture on a light background, and Shift+F12 writes
// the picture alone, drawn apart from the window at the export scale, as PNG, and as SVG with a
// text for every thread and bank shown; at 3x it is half as large again as at 2x.
TEST_F(RunningProgram, ShiftF12SavesThePictureAloneInTheLightTheme) {
    const Rgb light = toRgb(backgroundColour(Theme::Light));
    ASSERT_TRUE(opened("display", "light theme"));
    click(widgets.centre("light theme"));
    ASSERT_TRUE(shows([&] { return near(x.pixel(1300, 740), light); })) << run->standardError();
    ASSERT_EQ(xdotool("mousemove --window " + std::to_string(window) +
                      " 200 700 key F8 sleep 1 key shift+F12"),
              0);
    ASSERT_TRUE(waitUntil(
        [&] {
            return run->standardError().find("INF: saved bank-conflicts-picture-") !=
                   std::string::npos;
        },
        reactionTimeout))
        << run->standardError();
    // F12 without Shift was not taken for it.
    ASSERT_EQ(filesLike("bank-conflicts-", ".png"), filesLike("bank-conflicts-picture-", ".png"));
    ASSERT_EQ(filesLike("bank-conflicts-picture-", ".png").size(), 1u);
    const std::filesystem::path first = filesLike("bank-conflicts-picture-", ".png")[0];
    int width = 0, height = 0, channels = 0;
    unsigned char* png = stbi_load(first.c_str(), &width, &height, &channels, 3);
    ASSERT_NE(png, nullptr);
    const std::unique_ptr<unsigned char, void (*)(void*)> owner(png, stbi_image_free);
    // Drawn for a slide at twice the usual density, apart from the window: larger than the
    // window's picture, with neither the settings window nor the strip, the light background
    // at its corners.
    EXPECT_GT(height, 768);
    for (const auto& [px, py] : {std::pair{0, 0}, std::pair{width - 1, height - 1}}) {
        const unsigned char* p =
            png + (static_cast<std::size_t>(py) * static_cast<std::size_t>(width) +
                   static_cast<std::size_t>(px)) *
                      3;
        EXPECT_TRUE(near(Rgb{p[0], p[1], p[2]}, light, 0)) << px << ", " << py;
    }

    ASSERT_EQ(filesLike("bank-conflicts-picture-", ".svg").size(), 1u);
    tinyxml2::XMLDocument svg;
    ASSERT_EQ(svg.LoadFile(filesLike("bank-conflicts-picture-", ".svg")[0].c_str()),
              tinyxml2::XML_SUCCESS);
    std::set<std::string> texts;
    std::function<void(const tinyxml2::XMLElement*)> collect = [&](const tinyxml2::XMLElement* e) {
        for (; e != nullptr; e = e->NextSiblingElement()) {
            if (std::string(e->Name()) == "text" && e->GetText() != nullptr) {
                texts.insert(e->GetText());
            }
            collect(e->FirstChildElement());
        }
    };
    collect(svg.RootElement());
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(texts.count("Thread " + std::to_string(i)), 1u) << i;
        EXPECT_EQ(texts.count("Bank " + std::to_string(i)), 1u) << i;
    }
    EXPECT_EQ(svg.RootElement()->IntAttribute("width"), width);
    // No timing in a picture unless "timing in pictures" is chosen: the answer line stays out.
    EXPECT_EQ(fileText(filesLike("bank-conflicts-picture-", ".svg")[0].string()).find("time"),
              std::string::npos);

    // At 3x the next picture is half as large again.
    click(widgets.centre("export scale"));
    click(widgets.centre("export scale 3\xc3\x97"));
    ASSERT_TRUE(waitUntil([&] { return !widgetRect(folder, "export scale 3\xc3\x97").has_value(); },
                          reactionTimeout));
    ASSERT_EQ(xdotool("mousemove --window " + std::to_string(window) + " 1360 760 key shift+F12"),
              0);
    ASSERT_TRUE(waitUntil([&] { return filesLike("bank-conflicts-picture-", ".png").size() == 2; },
                          reactionTimeout))
        << run->standardError();
    std::filesystem::path second;
    for (const auto& path : filesLike("bank-conflicts-picture-", ".png")) {
        second = path != first ? path : second;
    }
    int larger = 0, higher = 0;
    ASSERT_TRUE(
        waitUntil([&] { return stbi_info(second.c_str(), &larger, &higher, &channels) == 1; },
                  reactionTimeout));
    EXPECT_NEAR(static_cast<double>(larger) / width, 1.5, 0.02);
    EXPECT_NEAR(static_cast<double>(higher) / height, 1.5, 0.02);
}

// The settings window is widened by dragging its right edge, and the picture, boxes, bands and
// caption, takes the rest of the window, its thread column moving right; it cannot be made
// narrower than at the start.
TEST_F(RunningProgram, TheSettingsWindowWidensAndThePictureTakesTheRest) {
    const Rgb clearColour = toRgb(backgroundColour(Theme::Dark));
    const Rgb threadColour = toRgb(distinctPalette[16]);
    const RelativeRect& thread0 = threadNodes()[0].rect();
    const int row = 768 - thread0.y() - thread0.height() / 2;
    // Where thread 0's box begins on its row, right of the settings window; -1 for nowhere.
    const auto threadLeft = [&] {
        for (int px = 390; px < 1366; ++px) {
            if (near(x.pixel(px, row), threadColour)) {
                return px;
            }
        }
        return -1;
    };
    ASSERT_TRUE(shows([&] { return threadLeft() == thread0.x() + 2; })) << threadLeft();
    const auto drag = [&](int from, int to) {
        const std::string w = std::to_string(window);
        ASSERT_EQ(xdotool("mousemove --window " + w + " " + std::to_string(from) +
                          " 600 sleep 0.3 mousedown 1 sleep 0.3 mousemove --window " + w + " " +
                          std::to_string((from + to) / 2) + " 600 sleep 0.3 mousemove --window " +
                          w + " " + std::to_string(to) + " 600 sleep 0.3 mouseup 1"),
                  0);
    };
    drag(381, 620);
    ASSERT_TRUE(shows([&] {
        return !near(x.pixel(610, 740), clearColour) && threadLeft() > thread0.x() + 2;
    })) << threadLeft();
    // The picture still ends at the window's right edge: the last bank box keeps its place.
    const RelativeRect& bank15 = bankNodes()[15].rect();
    EXPECT_FALSE(near(x.pixel(bank15.x() + bank15.width() - 4, 768 - bank15.y() - 4), clearColour));

    drag(619, 200);
    ASSERT_TRUE(shows([&] { return threadLeft() == thread0.x() + 2; })) << threadLeft();
    EXPECT_TRUE(near(x.pixel(385, 740), clearColour));
}

// The answer stands in the strip above the picture, below the caption, where there is one: not
// for the default kernel, its own reference, but for stride 2. "conflict >" says there is
// none at the default sizes; with shared size 100 on 32 banks it shows the fourth load, whose
// words 96 to 99 meet 0 to 3 in banks 0 to 3.
TEST_F(RunningProgram, TheAnswerStandsAboveThePictureAndConflictsAreFound) {
    // Text-coloured pixels in the line below the one-line caption.
    const auto answerPixels = [&] {
        int count = 0;
        for (int y = 18; y < 34; ++y) {
            for (int px = 410; px < 1000; ++px) {
                count += near(x.pixel(px, y), Rgb{255, 255, 255}, 8) ? 1 : 0;
            }
        }
        return count;
    };
    // The pointer away from every box and the caption, whose tooltips would stand there.
    ASSERT_EQ(xdotool("mousemove --window " + std::to_string(window) + " 1300 740"), 0);
    ASSERT_TRUE(shows([&] { return answerPixels() == 0; })) << answerPixels();
    click(widgets.centre("conflict >"));
    EXPECT_TRUE(waitUntil(
        [&] {
            return run->standardError().find("INF: no load of this kernel has a bank conflict") !=
                   std::string::npos;
        },
        reactionTimeout))
        << run->standardError();

    typeInto(widgets.centre("stride"), "2", true);
    EXPECT_TRUE(shows([&] { return answerPixels() > 100; })) << answerPixels();

    typeInto(widgets.centre("stride"), "1", true);
    click(widgets.radio("32 banks"));
    typeInto(widgets.centre("SHARED_MEMORY_SIZE_INPUT"), "100", true);
    buildNodeGraph(size, 32);
    ASSERT_TRUE(shows([&] { return banksShow([](int) { return 1; }); })) << run->standardError();
    click(widgets.centre("conflict >"));
    EXPECT_TRUE(shows([&] {
        return banksShow([](int j) { return j < 4 ? 2 : j < 28 ? 1 : 0; });
    })) << describe(nodePixel(bankNodes()[0]));
    // The strip of loads moves the picture where it is clicked: its first pixel is the first load
    // (a pixel holds about 11 of the 4,096, and the 12th of the worst wave, lanes 32-63, is
    // 2-way).
    const auto strip = widgets.rect("loads");
    click({static_cast<int>(std::ceil(strip[0])), static_cast<int>(strip[1] + strip[3] / 2)});
    EXPECT_TRUE(shows([&] { return banksShow([](int) { return 1; }); }));
}

// "pin as A" keeps the pattern as A: A at stride 1 and B at stride 2 on 32 banks stand side by
// side, each picture its own thread column, B timed against A, and the export names both;
// Shift+F12 draws both as large as one alone; F6 unpins, and one picture stands where it stood.
TEST_F(RunningProgram, APinnedPatternIsComparedSideBySide) {
    click(widgets.radio("32 banks"));
    ASSERT_TRUE(shows([&] { return near(at(widgets.radio("32 banks")), radioSelected); }));
    ASSERT_TRUE(opened("compare and scan", "pin as A"));
    click(widgets.centre("pin as A"));
    ASSERT_TRUE(shows([&] { return widgetRect(folder, "unpin A").has_value(); }));
    // Closed again, so that the stride's field is back in view.
    click(widgets.centre("compare and scan"));
    ASSERT_TRUE(shows([&] { return !widgetRect(folder, "unpin A").has_value(); }));
    ASSERT_TRUE(settingsWidgetInView(folder, window, "stride", reactionTimeout));
    typeInto(widgets.centre("stride"), "2", true);

    const Rgb threadColour = toRgb(distinctPalette[16]);
    const float middle = (PictureFrame::spanLeft + PictureFrame::spanRight) / 2.0f;
    const NodeGraph a(size, 32, PictureFrame::within(PictureFrame::spanLeft, middle, "A"));
    const NodeGraph b(size, 32, PictureFrame::within(middle, PictureFrame::spanRight, ""));
    const auto threadShown = [&](const NodeGraph& graph) {
        return near(nodePixel(graph.threads()[0]), threadColour) &&
               near(nodePixel(graph.threads()[31]), threadColour);
    };
    ASSERT_TRUE(shows([&] { return threadShown(a) && threadShown(b); })) << run->standardError();
    // B's second bank serves nothing at stride 2, A's one word.
    EXPECT_TRUE(shows([&] {
        return near(nodePixel(a.banks()[1]), toRgb(degreeColour(1, Palette::Classic))) &&
               near(nodePixel(b.banks()[1]), toRgb(degreeColour(0, Palette::Classic)));
    }));

    const std::string row = currentSeriesRow();
    const std::string samples = filesLike("bank-conflicts-", "-samples.csv").back().string();
    const std::vector<std::string> lines = crlfLines(
        fileText(samples.substr(0, samples.size() - std::string("-samples.csv").size()) + ".csv"));
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().find(",a_kernel,a_base,a_stride,a_expression,a_width,ratio_to_a,"
                                 "ratio_to_a_low,ratio_to_a_high"),
              std::string::npos)
        << lines.front();
    EXPECT_EQ(("," + row).find(",computeNBodyDynamic,0,2,4096,64,32,"), 0u) << row;
    EXPECT_NE(row.find(",computeNBodyDynamic,0,1,,,"), std::string::npos) << row;

    // Shift+F12 at the default 2x: both pictures, each titled, "Thread 10" at 16 pixels of
    // font or more in each, and every legend colour grouped with its name.
    ASSERT_EQ(xdotool("key shift+F12"), 0);
    ASSERT_TRUE(waitUntil([&] { return filesLike("bank-conflicts-picture-", ".svg").size() == 1; },
                          reactionTimeout))
        << run->standardError();
    tinyxml2::XMLDocument svg;
    ASSERT_TRUE(waitUntil(
        [&] {
            return svg.LoadFile(filesLike("bank-conflicts-picture-", ".svg")[0].c_str()) ==
                   tinyxml2::XML_SUCCESS;
        },
        reactionTimeout));
    std::vector<float> threadTen;
    std::vector<std::string> titles;
    int legendEntries = 0;
    std::function<void(const tinyxml2::XMLElement*)> visit = [&](const tinyxml2::XMLElement* e) {
        for (; e != nullptr; e = e->NextSiblingElement()) {
            const std::string text = e->GetText() != nullptr ? e->GetText() : "";
            if (std::string(e->Name()) == "text" && text == "Thread 10") {
                threadTen.push_back(e->FloatAttribute("font-size"));
            }
            if (std::string(e->Name()) == "text" &&
                (text.rfind("A: ", 0) == 0 || text.rfind("B: ", 0) == 0)) {
                titles.push_back(text);
            }
            legendEntries += e->Attribute("class", "legend-entry") != nullptr ? 1 : 0;
            visit(e->FirstChildElement());
        }
    };
    visit(svg.RootElement());
    ASSERT_EQ(threadTen.size(), 2u);
    for (const float fontSize : threadTen) {
        EXPECT_GE(fontSize, 16.0f);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"A: N-body, stride 1, 32 banks",
                                                "B: N-body, stride 2, 32 banks"}));
    EXPECT_EQ(legendEntries, 22);

    ASSERT_EQ(xdotool("key F6"), 0);
    buildNodeGraph(size, 32);
    EXPECT_TRUE(shows([&] { return threadShown(graph); }));
    EXPECT_TRUE(opened("compare and scan", "pin as A"));
}

// At 1366 x 768 the settings window holds every widget on the screen: with its sections closed,
// and with each section opened in turn, which shows all of its widgets; the widgets above the
// sections stay where they stand, and closing a section puts the pane back as it was. A click
// on the last widget of an opened section takes effect, and the section is open again at the
// next start.
TEST_F(RunningProgram, EverySettingsSectionFitsTheScreen) {
    using Rects = std::map<std::string, std::array<float, 4>>;
    // Two readings of the map a moment apart that agree: the pane has come to rest.
    const auto restingMap = [&](const std::function<bool(const Rects&)>& ready) {
        Rects last, now;
        waitUntil(
            [&] {
                std::this_thread::sleep_for(300ms);
                now = widgetRects(folder);
                const bool still = !now.empty() && now == last && ready(now);
                last = now;
                return still;
            },
            reactionTimeout);
        return now;
    };
    const auto offScreen = [](const Rects& rects, const std::set<std::string>& skip) {
        std::string off;
        for (const auto& [label, r] : rects) {
            if (skip.count(label) == 0 &&
                (r[0] < 0.0f || r[1] < 0.0f || r[0] + r[2] > 1366.0f || r[1] + r[3] > 768.0f)) {
                off += " '" + label + "'";
            }
        }
        return off;
    };

    const Rects closed = restingMap([](const Rects& r) { return r.count("display") > 0; });
    ASSERT_FALSE(closed.empty());
    EXPECT_EQ(offScreen(closed, {}), "");
    std::set<std::string> above;
    for (const auto& [label, r] : closed) {
        if (r[1] < closed.at("custom index")[1]) {
            above.insert(label);
        }
    }

    const struct {
        const char* header;
        const char* last;
    } sections[] = {
        {"custom index", "index message"},
        {"compare and scan", "History of this series"},
        {"display", "timing in pictures"},
    };
    for (const auto& section : sections) {
        SCOPED_TRACE(section.header);
        ASSERT_TRUE(opened(section.header, section.last));
        const Rects open = restingMap([&](const Rects& r) { return r.count(section.last) > 0; });
        // What the opened section brings is all in view; what scrolled away for it is not
        // asked for.
        std::set<std::string> before;
        for (const auto& [label, r] : closed) {
            before.insert(label);
        }
        Rects brought;
        for (const auto& [label, r] : open) {
            if (before.count(label) == 0 || label == section.header) {
                brought.emplace(label, r);
            }
        }
        EXPECT_GT(brought.size(), 2u);
        EXPECT_EQ(offScreen(brought, {}), "");

        const auto header = open.at(section.header);
        click({static_cast<int>(header[0] + header[2] / 2), static_cast<int>(header[1] + 9)});
        const Rects again = restingMap([&](const Rects& r) { return r.count(section.last) == 0; });
        for (const std::string& label : above) {
            EXPECT_TRUE(again.count(label) > 0 && again.at(label) == closed.at(label)) << label;
        }
    }

    ASSERT_TRUE(opened("display", "timing in pictures"));
    click(widgets.radio("timing in pictures"));
    xdotool("mousemove --window " + std::to_string(window) + " 1360 760");
    close();
    const std::string saved =
        fileText((std::filesystem::path(folder) / "bank-conflicts-settings.json").string());
    EXPECT_NE(saved.find("\"timingInPictures\": true"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"display\""), std::string::npos) << saved;
    start();
    EXPECT_TRUE(waitUntil([&] { return widgetRect(folder, "timing in pictures").has_value(); },
                          reactionTimeout));
}

// A scan of the stride from 0 to 8 on 32 banks, as the scan row offers it, measures the nine
// values one after another while the window stays live, and "save scan" writes them with the
// sweep's columns: the strides in order, each with the model's degree and passes.
TEST_F(RunningProgram, ScansTheStrideAndSavesTheScan) {
    click(widgets.radio("32 banks"));
    ASSERT_TRUE(shows([&] { return near(at(widgets.radio("32 banks")), radioSelected); }));
    ASSERT_TRUE(opened("compare and scan", "scan"));
    click(widgets.centre("scan"));
    ASSERT_TRUE(
        waitUntil([&] { return widgetRect(folder, "stop scan").has_value(); }, reactionTimeout))
        << run->standardError();
    // Whole inside the pane, whose rows end where the history's header does; not cut at its edge.
    const auto stop = widgetRect(folder, "stop scan");
    const auto header = widgetRect(folder, "History of this series");
    if (stop && header) {
        EXPECT_LE((*stop)[0] + (*stop)[2], (*header)[0] + (*header)[2] + 1.0f);
    }
    // Done when the button says "scan" again.
    ASSERT_TRUE(waitUntil(
        [&] {
            std::this_thread::sleep_for(500ms);
            return !widgetRect(folder, "stop scan").has_value() &&
                   widgetRect(folder, "scan").has_value();
        },
        measuringTimeout))
        << run->standardError();
    click(widgets.centre("save scan"));
    ASSERT_TRUE(waitUntil([&] { return filesLike("bank-conflicts-scan-", ".csv").size() == 1; },
                          reactionTimeout))
        << run->standardError();
    const std::vector<std::string> lines =
        crlfLines(fileText(filesLike("bank-conflicts-scan-", ".csv")[0].string()));
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(
        lines[0].rfind("kernel,base,stride,shared_size,local_size,banks,predicted_degree,", 0), 0u);
    for (int stride = 0; stride <= 8; ++stride) {
        Choices c;
        c.banks = 32;
        c.stride = stride;
        const KernelAccess model = c.pattern().access();
        // The first seven fields: the renderer, quoted, comes later.
        std::vector<std::string> fields;
        std::istringstream row(lines[static_cast<std::size_t>(stride) + 1]);
        for (std::string field; fields.size() < 7 && std::getline(row, field, ',');) {
            fields.push_back(field);
        }
        ASSERT_EQ(fields.size(), 7u);
        EXPECT_EQ(fields[2], std::to_string(stride));
        EXPECT_EQ(fields[6], std::to_string(model.degree())) << "stride " << stride;
    }
}

// Wide elements, atomics and stores as the sweep has them: 128-bit loads at tid * 2 from the
// settings file are 2-way in the first phase's banks; the preset "atomic histogram of 16 bins"
// makes every bin's bank take two updates; the same index stored is conflict-free.
TEST_F(RunningProgram, ElementsAtomicsAndStoresDrawTheirDegrees) {
    Choices chosen;
    chosen.experiment = Experiment::CustomAccess;
    chosen.kernel = Kernel::CustomShared;
    chosen.expression = "tid * 2";
    chosen.banks = 32;
    chosen.elementBits = 128;
    chosen.wave = 32;
    chosen.openSections.customIndex = true;
    ASSERT_NO_FATAL_FAILURE(restartWith(chosen, "Custom access"));
    buildNodeGraph(size, 32);
    const Rgb two = toRgb(degreeColour(2, Palette::Classic));
    const Rgb one = toRgb(degreeColour(1, Palette::Classic));
    const Rgb idle = toRgb(degreeColour(0, Palette::Classic));
    // Lanes 0-7 read elements 0, 2, ... 14: words 0-3, 8-11, ..., each bank of 0-3, 8-11, 16-19
    // and 24-27 twice.
    ASSERT_TRUE(shows([&] {
        return banksShow([](int bank) { return (bank / 4) % 2 == 0 ? 2 : 0; });
    })) << describe(nodePixel(bankNodes()[0]))
        << "\n"
        << run->standardError();
    EXPECT_TRUE(near(nodePixel(bankNodes()[4]), idle));

    ASSERT_TRUE(opened("custom index", "presets"));
    click(widgets.centre("presets"));
    click(widgets.centre("atomic histogram of 16 bins"));
    ASSERT_TRUE(shows([&] { return banksShow([](int bank) { return bank < 16 ? 2 : 0; }); }))
        << describe(nodePixel(bankNodes()[0])) << " expected " << describe(two) << "\n"
        << run->standardError();
    EXPECT_NE(("," + currentSeriesRow()).find(",tid % 16,32,32,atomic,32,1,"), std::string::npos);

    ASSERT_TRUE(scrolledTo("access"));
    click(widgets.centre("access"));
    click(widgets.centre("access store"));
    ASSERT_TRUE(shows([&] { return banksShow([](int bank) { return bank < 16 ? 1 : 0; }); }))
        << describe(nodePixel(bankNodes()[0])) << " expected " << describe(one) << "\n"
        << run->standardError();
}

// The last choices come back at the next start.
TEST_F(RunningProgram, RestoresTheLastChoicesAfterARestart) {
    // Stride 16 with groups of 8: threads 0..7 read 8 words of bank 0, threads 8..15 do not exist.
    typeInto(widgets.centre("stride"), "16", false);
    typeInto(widgets.centre("LOCAL_SIZE_INPUT"), "8", true);
    const auto eightWords = [](int j) { return j == 0 ? 8 : 0; };
    ASSERT_TRUE(shows([&] { return banksShow(eightWords); }));
    close();
    start();
    ASSERT_TRUE(shows([&] { return banksShow(eightWords); })) << run->standardError();
    const std::string saved =
        fileText(std::filesystem::path(folder) / "bank-conflicts-settings.json");
    EXPECT_NE(saved.find("\"localSize\": \"8\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"stride\": 16"), std::string::npos) << saved;
    EXPECT_EQ(run->standardError().find("WAR: "), std::string::npos) << run->standardError();
}

// A base index past the int32 range clamps to INT_MAX instead of wrapping: with stride 0 every
// thread reads word INT_MAX mod 4096 = 4095, bank 15; the wrapped 1215752190 would be bank 14.
TEST_F(RunningProgram, BaseIndexClampsToTheInt32Range) {
    typeInto(widgets.centre("stride"), "0", false);
    typeInto(widgets.centre("baseIndex"), "99999999998", false);
    ASSERT_TRUE(shows([&] { return banksShow([](int j) { return j == 15 ? 1 : 0; }); }))
        << run->standardError();
}

// The resident size follows the window instead of climbing with every resize: after 30 cycles
// between the start size and 2560 x 1440 it is within a quarter of what the program held after
// warming up. When a resize lands while a frame is under way, llvmpipe may keep one set of
// buffers of the large size (4 samples of colour and depth, 32 bytes a pixel) until the next
// size change; that one set is allowed for, since it does not grow with the cycles.
TEST_F(RunningProgram, MemoryStaysFlatAcrossResizes) {
    if (underAddressSanitizer) {
        // Its allocator holds freed blocks back (up to 256 MB of quarantine) and ignores the
        // program's own settings for giving memory back, so the resident size moves by whole
        // framebuffers from one reading to the next whatever the program does.
        GTEST_SKIP() << "resident size under AddressSanitizer is the sanitizer's";
    }
    const std::string id = std::to_string(window);
    const auto residentKb = [&] {
        std::ifstream status("/proc/" + std::to_string(run->pid()) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("VmRSS:", 0) == 0) {
                return std::stol(line.substr(6));
            }
        }
        return 0L;
    };
    // Both figures are taken at the start size once the program has settled there: the
    // program gives memory back half a second after a resize.
    const auto settledKb = [&] {
        std::this_thread::sleep_for(1500ms);
        return residentKb();
    };
    long warm = 0;
    for (int cycle = 0; cycle < 30; ++cycle) {
        for (const char* size : {"2560 1440", "1366 768"}) {
            ASSERT_EQ(xdotool("windowsize " + id + " " + size), 0);
            // A few frames at the new size.
            std::this_thread::sleep_for(300ms);
        }
        ASSERT_TRUE(run->running()) << run->standardError();
        if (cycle == 1) {
            warm = settledKb();
        }
    }
    const long final = settledKb();
    constexpr long oneLargeSetKb = 2560L * 1440L * 32L / 1024L;
    const long bound = warm + warm / 4 + oneLargeSetKb;
    EXPECT_GT(warm, 0);
    // On failure, the mappings that hold the most, to see whose memory it is.
    const auto largestMappings = [&] {
        std::ifstream smaps("/proc/" + std::to_string(run->pid()) + "/smaps");
        std::string line, mapping, report;
        while (std::getline(smaps, line)) {
            if (line.find('-') != std::string::npos && line.find(' ') > line.find('-') &&
                std::isxdigit(static_cast<unsigned char>(line[0]))) {
                mapping = line;
            } else if (line.rfind("Rss:", 0) == 0 && std::stol(line.substr(4)) > 8000) {
                report += line + "  " + mapping + "\n";
            }
        }
        return report;
    };
    EXPECT_LE(final, bound) << "warm-up " << warm << " kB, after 30 cycles " << final << " kB\n"
                            << largestMappings();
}

// A kernel that takes most of a second a dispatch is timed once a frame, so the window still
// answers: with local size 1 the reduction is slow, and 64 typed with keys held for 0.35 s is
// committed.
TEST_F(RunningProgram, AnswersWhileAKernelIsSlow) {
    click(widgets.centre("reduce operation"));
    ASSERT_TRUE(shows([&] { return near(at(widgets.radio("linear addressing")), radioSelected); }));
    typeInto(widgets.centre("LOCAL_SIZE_INPUT"), "1", true);
    ASSERT_TRUE(seriesRowBecomes(",computeReduceLinearAddressing,0,1,4096,1,16,"));
    click(widgets.centre("LOCAL_SIZE_INPUT"));
    ASSERT_EQ(xdotool("keydown ctrl+a sleep 0.35 keyup ctrl+a"), 0);
    ASSERT_EQ(xdotool("keydown 6 sleep 0.35 keyup 6 keydown 4 sleep 0.35 keyup 4"), 0);
    ASSERT_EQ(xdotool("keydown Return sleep 0.35 keyup Return"), 0);
    const std::string row = currentSeriesRow();
    EXPECT_NE(("," + row).find(",computeReduceLinearAddressing,0,1,4096,64,16,"), std::string::npos)
        << row;
}

// More threads per group than the shared memory holds elements: zero work groups, still timed.
TEST_F(RunningProgram, KeepsRunningWithZeroWorkGroups) {
    // 16 words of shared memory for groups of 1024: 16 / 1024 = 0 groups.
    typeInto(widgets.centre("SHARED_MEMORY_SIZE_INPUT"), "16", true);
    typeInto(widgets.centre("LOCAL_SIZE_INPUT"), "1024", true);
    EXPECT_TRUE(seriesRowBecomes(",computeNBodyDynamic,0,1,16,1024,16,"));
    ASSERT_TRUE(run->running()) << run->standardError();
    typeInto(widgets.centre("LOCAL_SIZE_INPUT"), "64", true);
    typeInto(widgets.centre("SHARED_MEMORY_SIZE_INPUT"), "4096", true);
    EXPECT_TRUE(seriesRowBecomes(",computeNBodyDynamic,0,1,4096,64,16,"));
    EXPECT_TRUE(run->running());
    ASSERT_TRUE(shows([&] { return banksShow([](int) { return 1; }); }));
}

// After a resize the settings area stays the left 28 % at full height and every panel keeps its
// relative place; the smallest size keeps the program running.
TEST_F(RunningProgram, LaysItselfOutAgainAfterAResize) {
    // A size that fits a 1366 x 768 screen too: the server cannot read a window past the screen.
    const std::string id = std::to_string(window);
    ASSERT_EQ(xdotool("windowsize " + id + " 1200 700"), 0);
    const FixedSize other{1200, 700};
    buildNodeGraph(other);
    const RelativeRect& thread0 = threadNodes()[0].rect();
    const int top = 700 - thread0.height() - thread0.y();
    const RelativeRect& bank15 = bankNodes()[15].rect();
    const int bankTop = 700 - bank15.height() - bank15.y();
    // The first frames after the resize may still show the old drawable.
    ASSERT_TRUE(shows([&] {
        int width = 0, height = 0;
        return x.windowSize(window, width, height) && width == 1200 &&
               near(x.pixel(thread0.x() + 6, top + 6), toRgb(distinctPalette[16])) &&
               near(x.pixel(bank15.x() + 6, bankTop + 6),
                    toRgb(degreeColour(1, Palette::Classic))) &&
               !near(x.pixel(333, 680), clearColour) && near(x.pixel(339, 680), clearColour);
    }));

    ASSERT_EQ(xdotool("windowsize " + id + " 100 100"), 0);
    ASSERT_TRUE(waitUntil(
        [&] {
            int width = 0, height = 0;
            return x.windowSize(window, width, height) && width == 100 && height == 100;
        },
        reactionTimeout));
    ASSERT_TRUE(run->running()) << run->standardError();
    ASSERT_EQ(xdotool("windowsize " + id + " 1366 768"), 0);
    buildNodeGraph(size);
    ASSERT_TRUE(shows([&] { return banksShow([](int) { return 1; }); }));
}

// A click answered on a slow frame, with the pointer moved on at once: the release is seen where
// the click was, so every click selects what it was made on.
TEST_F(RunningProgram, AClickFollowedByAQuickMoveCounts) {
    const std::string id = std::to_string(window);
    for (const Point radio : {widgets.radio("Broadcast"), widgets.radio("Generalized"),
                              widgets.radio("Broadcast"), widgets.radio("Generalized")}) {
        ASSERT_EQ(xdotool("mousemove --window " + id + " " + std::to_string(radio.x) + " " +
                          std::to_string(radio.y) + " click 1 mousemove --window " + id +
                          " 700 700"),
                  0);
        ASSERT_TRUE(shows([&] { return near(at(radio), radioSelected); }))
            << "the click at " << radio.x << ", " << radio.y << " was lost";
    }
}

// The colour-blind-safe palette chosen in the settings file colours the picture: stride 2 on 16
// banks gives the even banks two words each and leaves the odd ones idle.
TEST_F(RunningProgram, ColourBlindPaletteFromTheSettingsFile) {
    Choices chosen;
    chosen.stride = 2;
    chosen.palette = Palette::ColourBlindSafe;
    ASSERT_NO_FATAL_FAILURE(restartWith(chosen));
    const Rgb twoWords = toRgb(degreeColour(2, Palette::ColourBlindSafe));
    const Rgb idle = toRgb(degreeColour(0, Palette::ColourBlindSafe));
    ASSERT_TRUE(shows([&] {
        return near(nodePixel(bankNodes()[0]), twoWords) && near(nodePixel(bankNodes()[1]), idle);
    })) << describe(nodePixel(bankNodes()[0]));
    savePicture("bank-conflicts-colour-blind");
    EXPECT_TRUE(near(nodePixel(bankNodes()[14]), twoWords));
    EXPECT_TRUE(near(twoWords, Rgb{0, 137, 181}));
}

// With "numbers" on, every box of 32 rows shows its number, whole, and no panel hangs below its
// row.
TEST_F(RunningProgram, NumbersInEveryBoxOfThirtyTwoRows) {
    Choices chosen;
    chosen.banks = 32;
    chosen.numbers = true;
    ASSERT_NO_FATAL_FAILURE(restartWith(chosen));
    buildNodeGraph(size, 32);
    const auto isText = [](const Rgb& c) { return c.r > 200 && c.g > 200 && c.b > 200; };
    // Text in the right half of the box (the number), none in its last columns (not clipped).
    const auto numberShown = [&](const GraphNode& node) {
        const RelativeRect& r = node.rect();
        const int top = 768 - r.height() - r.y();
        bool right = false;
        for (int y = top; y < top + r.height(); ++y) {
            for (int px = r.x() + r.width() / 2; px < r.x() + r.width(); ++px) {
                if (isText(x.pixel(px, y))) {
                    if (px >= r.x() + r.width() - 3) {
                        return false;
                    }
                    right = true;
                }
            }
        }
        return right;
    };
    ASSERT_TRUE(shows([&] { return numberShown(bankNodes()[31]); })) << run->standardError();
    savePicture("bank-conflicts-numbers");
    for (const auto* column : {&threadNodes(), &bankNodes()}) {
        for (const GraphNode& node : *column) {
            EXPECT_TRUE(numberShown(node)) << node.label();
        }
    }
    // Below the last row: background, not a panel.
    const RelativeRect& last = bankNodes()[31].rect();
    EXPECT_TRUE(near(x.pixel(last.x() + 5, 768 - last.y() + 3), clearColour))
        << describe(x.pixel(last.x() + 5, 768 - last.y() + 3));
}

// Local size 8: threads 8 to 15 do not exist, are drawn faint and send no band.
TEST_F(RunningProgram, ThreadsBeyondTheLocalSizeAreDimmed) {
    typeInto(widgets.centre("LOCAL_SIZE_INPUT"), "8", true);
    buildNodeGraph(size);
    // Faint: much nearer the background than a live thread's box.
    const auto fromBackground = [](const Rgb& c) {
        return std::abs(c.r - clearColour.r) + std::abs(c.g - clearColour.g) +
               std::abs(c.b - clearColour.b);
    };
    const auto faint = [&](int lane) {
        return fromBackground(nodePixel(threadNodes()[static_cast<std::size_t>(lane)])) * 2 <
               fromBackground(nodePixel(threadNodes()[0]));
    };
    ASSERT_TRUE(shows([&] { return faint(8); })) << describe(nodePixel(threadNodes()[8]));
    savePicture("bank-conflicts-local-size-8");
    for (int lane = 1; lane < 16; ++lane) {
        EXPECT_EQ(faint(lane), lane >= 8) << lane;
        EXPECT_EQ(bandShown(lane, lane), lane < 8) << lane;
    }
}

// The result of an export shows in the strip above the picture, where the eye is.
TEST_F(RunningProgram, MessagesShowAboveThePicture) {
    const auto stripHasGreenText = [&] {
        for (int y = 20; y < 80; ++y) {
            for (int px = 420; px < 1300; ++px) {
                if (near(x.pixel(px, y), Rgb{153, 230, 153}, 12)) {
                    return true;
                }
            }
        }
        return false;
    };
    ASSERT_TRUE(shows([&] { return !stripHasGreenText(); }));
    ASSERT_EQ(xdotool("mousemove --window " + std::to_string(window) + " 700 20 key ctrl+s"), 0);
    EXPECT_TRUE(shows(stripHasGreenText));
    // A corrected size is said there and in the console.
    typeInto(widgets.centre("LOCAL_SIZE_INPUT"), "2000", true);
    EXPECT_TRUE(waitUntil(
        [&] { return run->standardError().find("INF: local size 1024: ") != std::string::npos; },
        reactionTimeout))
        << run->standardError();
}

// The GUI can be used with the keyboard alone: arrows move between the settings window's
// widgets, Space acts on the one marked.
TEST_F(RunningProgram, KeyboardAloneChoosesTheExperiment) {
    // The settings window has the keyboard once it has been clicked where nothing is; then the
    // first Down marks its first widget, "reduce operation", and Space chooses it. Keys that the
    // machine's load made the GUI see before the click had given the window the keyboard change
    // nothing, and the gesture is tried again.
    bool chosen = false;
    for (int attempt = 0; attempt < 3 && !chosen; ++attempt) {
        click(Point{300, 80});
        ASSERT_EQ(xdotool("key Down"), 0);
        ASSERT_EQ(xdotool("key space"), 0);
        chosen = waitUntil(
            [&] {
                return x.grab(window) &&
                       near(at(widgets.radio("linear addressing")), radioSelected);
            },
            5s);
    }
    ASSERT_TRUE(chosen);
    // Three widgets on: "N-Body Problem".
    ASSERT_EQ(xdotool("key Down Down Down"), 0);
    ASSERT_EQ(xdotool("key space"), 0);
    EXPECT_TRUE(shows([&] {
        return near(at(widgets.radio("N-Body Problem")), radioSelected) &&
               !near(at(widgets.radio("linear addressing")), radioSelected);
    }));
}

// The CPU time the process has used so far, in seconds; negative when it cannot be read.
double cpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // Fields after the command's closing parenthesis: state is the third, utime the 14th.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) {
        return -1.0;
    }
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    double ticks = 0.0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i >= 14) {
            ticks += std::stod(field);
        }
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// F8 stops measuring: no new run for five seconds, and the idle program uses next to no CPU
// time; F8 again goes on with the same series.
TEST_F(RunningProgram, F8PausesAndResumes) {
    const auto runs = [&] { return countIn(currentSeriesRow()); };
    // Exported a second apart: a stream of input would drop every pair under way.
    ASSERT_TRUE(waitUntil(
        [&] {
            std::this_thread::sleep_for(1s);
            return runs() >= 2;
        },
        measuringTimeout));
    ASSERT_EQ(xdotool("mousemove --window " + std::to_string(window) + " 700 20 key F8"), 0);
    ASSERT_TRUE(shows([&] { return settingsAreaHas(Rgb{66, 150, 250}); }));
    // The step under way ends, the export's frames are drawn.
    std::this_thread::sleep_for(1s);
    const int pausedRuns = runs();
    std::this_thread::sleep_for(500ms);
    const double before = cpuSeconds(run->pid());
    std::this_thread::sleep_for(5s);
    const double after = cpuSeconds(run->pid());
    ASSERT_GE(before, 0.0);
    EXPECT_LT(after - before, 0.1) << "CPU seconds used while paused";
    EXPECT_EQ(runs(), pausedRuns);
    ASSERT_EQ(xdotool("key F8"), 0);
    EXPECT_TRUE(waitUntil(
        [&] {
            std::this_thread::sleep_for(1s);
            return runs() > pausedRuns;
        },
        measuringTimeout));
}

// A click while the loop measures is answered: the radio button it hit shows selected, every
// time. How soon is the bench's figure (a click answered while measuring), not a test's.
TEST_F(RunningProgram, AClickWhileMeasuringIsAnswered) {
    ASSERT_TRUE(seriesRowBecomes(",computeNBodyDynamic,0,1,4096,64,16,"));
    for (const char* label : {"Broadcast", "Generalized", "Broadcast"}) {
        const Point radio = widgets.radio(label);
        // Measuring again, the series started by the last click under way.
        ASSERT_TRUE(shows([&] { return !near(at(radio), radioSelected); }));
        click(radio);
        ASSERT_TRUE(shows([&] { return near(at(radio), radioSelected); })) << label;
    }
}

// SIGTERM, SIGINT and SIGHUP close the window as a user does: the choices and the layout are
// saved, and the exit code says which signal ended it (128 + its number).
TEST_F(RunningProgram, SignalsCloseAsAUserCloses) {
    const std::string settings = folder + "/bank-conflicts-settings.json";
    const std::string layout = folder + "/imgui.ini";
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        click(widgets.radio("32 banks"));
        ASSERT_TRUE(shows([&] { return near(at(widgets.radio("32 banks")), radioSelected); }));
        run->signal(number);
        const auto code = run->waitForExit(reactionTimeout);
        ASSERT_TRUE(code.has_value()) << "signal " << number;
        EXPECT_EQ(*code, 128 + number) << run->standardError();
        EXPECT_EQ(run->standardError().find("ERR:"), std::string::npos) << run->standardError();
        EXPECT_EQ(loadSettings(settings).choices.banks, 32) << "signal " << number;
        EXPECT_TRUE(std::filesystem::exists(layout)) << "signal " << number;
        std::filesystem::remove(settings);
        std::filesystem::remove(layout);
        start();
    }
}

// What the user did just before closing still counts: a size confirmed with Enter is saved, and
// Ctrl+S and F12 write their files.
TEST_F(RunningProgram, InputJustBeforeACloseIsApplied) {
    typeInto(widgets.centre("LOCAL_SIZE_INPUT"), "8", false);
    ASSERT_EQ(xdotool("key Return ctrl+s F12"), 0);
    x.requestClose(window);
    const auto code = run->waitForExit(reactionTimeout);
    window = 0;
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0) << run->standardError();
    const std::string saved =
        fileText(std::filesystem::path(folder) / "bank-conflicts-settings.json");
    EXPECT_NE(saved.find("\"localSize\": \"8\""), std::string::npos) << saved;
    EXPECT_EQ(filesLike("bank-conflicts-", "-samples.csv").size(), 1u) << run->standardError();
    EXPECT_EQ(filesLike("bank-conflicts-", ".png").size(), 1u) << run->standardError();
}

// The layout file is read and written by the program's own rules: a FIFO in its place is
// reported, never opened for a blocking read or write, and the program closes as usual.
TEST_F(RunningProgram, ALayoutFileThatIsAFifoNeverBlocks) {
    close();
    const std::filesystem::path layout = std::filesystem::path(folder) / "imgui.ini";
    std::filesystem::remove(layout);
    ASSERT_EQ(mkfifo(layout.c_str(), 0600), 0);
    start();
    close();
    const std::string err = run->standardError();
    EXPECT_NE(err.find("WAR: could not read imgui.ini: not a regular file"), std::string::npos)
        << err;
    EXPECT_NE(err.find("WAR: could not write imgui.ini: not a regular file"), std::string::npos)
        << err;
}

// A layout file the program did not write is not handed to the GUI library, which trusts it: a
// table of -5 columns (a crash), or of 100,000,000 (a gigabyte), is ignored with a warning, and
// the program starts and closes as usual, writing a layout of its own.
TEST_F(RunningProgram, ALayoutFileItDidNotWriteIsIgnored) {
    const std::filesystem::path layout = std::filesystem::path(folder) / "imgui.ini";
    for (const char* text : {"[Table][0x00000001,-5]\n", "[Table][0x00000001,100000000]\n"}) {
        close();
        std::ofstream(layout, std::ios::binary | std::ios::trunc) << text;
        start();
        close();
        const std::string err = run->standardError();
        EXPECT_NE(err.find("WAR: ignoring imgui.ini: the program did not write it"),
                  std::string::npos)
            << err;
        std::ifstream written(layout, std::ios::binary);
        const std::string kept(std::istreambuf_iterator<char>(written), {});
        EXPECT_EQ(kept.rfind("; bank-conflicts layout ", 0), 0u) << kept;
    }
}

// A window wider than the driver's largest image cannot be saved: F12 says so and the program
// goes on.
TEST_F(RunningProgram, F12OnAWindowTooLargeToSaveIsAWarning) {
    const std::string id = std::to_string(window);
    ASSERT_EQ(xdotool("windowsize " + id + " 16400 800"), 0);
    ASSERT_TRUE(waitUntil(
        [&] {
            int width = 0, height = 0;
            return x.windowSize(window, width, height) && width == 16400;
        },
        reactionTimeout));
    ASSERT_EQ(xdotool("mousemove --window " + id + " 200 700 key F12"), 0);
    ASSERT_TRUE(waitUntil(
        [&] {
            return run->standardError().find("WAR: could not save the window: 16400 x 800") !=
                   std::string::npos;
        },
        reactionTimeout))
        << run->standardError();
    EXPECT_TRUE(filesLike("bank-conflicts-", ".png").empty());
    ASSERT_EQ(xdotool("windowsize " + id + " 1366 768"), 0);
    EXPECT_TRUE(run->running()) << run->standardError();
}

// A report is written after the window has gone; on a terminal the program then waits for Enter.
// With an empty suffix the report must equal the prefix exactly.
void expectFatalReport(const std::string& workingDirectory, const std::string& expectedPrefix,
                       const std::string& expectedSuffix) {
    XSession x;
    ProgramRun run(workingDirectory, "", Input::Terminal);
    ASSERT_TRUE(waitUntil([&] { return run.standardError().find("ERR: ") != std::string::npos; },
                          startTimeout))
        << run.standardError();
    EXPECT_TRUE(waitUntil([&] { return x.findWindow(run.pid(), 0ms) == 0u; }, reactionTimeout))
        << "the window is still open";
    EXPECT_TRUE(run.running()) << "the program did not wait for Enter";
    run.sendStdin("\n");
    const auto code = run.waitForExit(reactionTimeout);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 1);
    const std::string err = run.standardError();
    const std::size_t report = err.find("ERR: ");
    const std::string tail = err.substr(report);
    if (expectedSuffix.empty()) {
        EXPECT_EQ(tail, expectedPrefix);
        return;
    }
    EXPECT_EQ(tail.rfind(expectedPrefix, 0), 0u) << tail;
    ASSERT_GT(tail.size(), expectedPrefix.size() + expectedSuffix.size()) << tail;
    EXPECT_EQ(tail.substr(tail.size() - expectedSuffix.size()), expectedSuffix) << tail;
}

// Whatever stands where a shader file should be, the program ends at once with one line that
// names the path and the reason, and exit code 1: it never hangs on a FIFO or reads /dev/zero
// until memory runs out.
TEST(FatalErrors, ShaderPathsThatAreNoShaderFiles) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        const char* report;
    };
    const Case cases[] = {
        {"directory", [](const auto& p) { std::filesystem::create_directory(p); },
         "ERR: could not read shader/vertex.glsl: Is a directory\n"},
        {"fifo", [](const auto& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
         "ERR: could not read shader/vertex.glsl: not a regular file\n"},
        {"endless device", [](const auto& p) { std::filesystem::create_symlink("/dev/zero", p); },
         "ERR: could not read shader/vertex.glsl: not a regular file\n"},
        {"2 MiB file", [](const auto& p) { std::ofstream(p) << std::string(2 * 1024 * 1024, ' '); },
         "ERR: could not read shader/vertex.glsl: larger than 1 MiB\n"},
        {"missing", [](const auto&) {}, "ERR: could not find shader/vertex.glsl\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string directory = copyOfShaderDirectory();
        const auto vertex = std::filesystem::path(directory) / "shader" / "vertex.glsl";
        std::filesystem::remove(vertex);
        c.make(vertex);
        expectFatalReport(directory, c.report, "");
        std::filesystem::remove_all(directory);
    }
}

TEST(FatalErrors, ComputeShaderWithASyntaxError) {
    const std::string directory = copyOfShaderDirectory();
    std::ofstream(std::filesystem::path(directory) / "shader" / "computeNBodyDynamic.glsl",
                  std::ios::app)
        << "\nthis does not compile\n";
    expectFatalReport(
        directory,
        "ERR: Error in shader/computeNBodyDynamic.glsl\nfailed to compile shader\n0:", "\n");
    std::filesystem::remove_all(directory);
}

// A kernel that stops compiling while the program runs ends it at the next rebuild, from inside
// the GUI pass, with the same report.
TEST(FatalErrors, KernelBrokenWhileRunning) {
    const std::string directory = copyOfShaderDirectory();
    const Widgets widgets(directory);
    XSession x;
    ProgramRun run(directory, "", Input::Terminal);
    const XWindow window = x.findWindow(run.pid(), startTimeout);
    ASSERT_NE(window, 0u) << run.standardError();
    // Input is for the GUI once it has drawn its first frame.
    ASSERT_TRUE(waitUntil(
        [&] {
            return x.grab(window) && near(x.pixel(widgets.radio("N-Body Problem").x,
                                                  widgets.radio("N-Body Problem").y),
                                          radioSelected);
        },
        startTimeout))
        << run.standardError();
    std::ofstream(std::filesystem::path(directory) / "shader" / "computeNBodyDynamic.glsl",
                  std::ios::app)
        << "\nthis does not compile\n";
    ASSERT_EQ(xdotool("mousemove --window " + std::to_string(window) + " " +
                      std::to_string(widgets.centre("stride").x) + " " +
                      std::to_string(widgets.centre("stride").y) + " click 1"),
              0);
    ASSERT_EQ(xdotool("type --delay 120 7"), 0);
    ASSERT_TRUE(waitUntil([&] { return run.standardError().find("ERR: ") != std::string::npos; },
                          reactionTimeout))
        << run.standardError();
    EXPECT_TRUE(waitUntil([&] { return x.findWindow(run.pid(), 0ms) == 0u; }, reactionTimeout))
        << "the window is still open";
    run.sendStdin("\n");
    const auto code = run.waitForExit(reactionTimeout);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 1);
    const std::string err = run.standardError();
    EXPECT_NE(err.find("ERR: Error in shader/computeNBodyDynamic.glsl\nfailed to compile "
                       "shader\n0:"),
              std::string::npos)
        << err;
    std::filesystem::remove_all(directory);
}

// Standard input that is no terminal (a pipe that stays open) is no one to wait for: after its
// report the program ends at once.
TEST(FatalErrors, NoWaitWithoutATerminal) {
    const std::string directory = copyOfShaderDirectory();
    std::filesystem::remove(std::filesystem::path(directory) / "shader" / "vertex.glsl");
    ProgramRun run(directory, "", Input::Pipe);
    const auto code = run.waitForExit(startTimeout);
    ASSERT_TRUE(code.has_value()) << "the program waited on a pipe";
    EXPECT_EQ(*code, 1);
    const std::string err = run.standardError();
    const std::string report = "ERR: could not find shader/vertex.glsl\n";
    ASSERT_GE(err.size(), report.size()) << err;
    EXPECT_EQ(err.substr(err.size() - report.size()), report);
    std::filesystem::remove_all(directory);
}

// Without a display GLFW reports its cause first, then the window's own message, whose line
// feed leaves an empty line; standard input is closed, so the wait ends at once.
TEST(FatalErrors, UnreachableDisplay) {
    ProgramRun run(TESSEL_SOURCE_DIR, ":4242", Input::Closed);
    const auto code = run.waitForExit(startTimeout);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 1);
    const std::string err = run.standardError();
    const std::string head = "ERR: GLFW error, code ";
    const std::string tail = "\"\nERR: Cannot initialize GLFW!\n\n";
    ASSERT_EQ(err.rfind(head, 0), 0u) << err;
    ASSERT_GT(err.size(), head.size() + tail.size()) << err;
    EXPECT_EQ(err.substr(err.size() - tail.size()), tail) << err;
    // Between them: the code in decimal, then the description in quotes on the same line.
    const std::string middle = err.substr(head.size(), err.size() - head.size() - tail.size());
    const std::size_t digits = middle.find_first_not_of("0123456789");
    EXPECT_GT(digits, 0u) << err;
    EXPECT_EQ(middle.compare(digits, 8, " desc: \""), 0) << err;
    EXPECT_EQ(middle.find('\n'), std::string::npos) << err;
    EXPECT_EQ(run.standardOutput(), "");
}

} // namespace
} // namespace tessel::e2e
