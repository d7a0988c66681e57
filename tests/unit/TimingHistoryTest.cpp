#include "files/Csv.h"
#include "files/Exporter.h"
#include "files/SettingsFile.h"
#include "files/StudyColumns.h"
#include "measure/RatioEstimate.h"
#include "measure/SeriesHistory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <unistd.h>

namespace tessel {
namespace {

// Samples around a centre with some spread, as timings come.
std::vector<float> noisy(float centre, std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<float> spread(0.0f, centre * 0.05f);
    std::vector<float> samples(count);
    for (float& s : samples) {
        s = centre + spread(random);
    }
    return samples;
}

// Equal series give a ratio near 1 whose interval holds 1; a kernel twice as slow gives an
// interval around 2 that excludes 1; the interval narrows as the runs grow.
TEST(RatioOfMedians, EstimatesTheRatioWithAnInterval) {
    const RatioEstimate equal = ratioOfMedians(noisy(10.0f, 400, 1), noisy(10.0f, 400, 2));
    ASSERT_TRUE(equal.valid && equal.hasInterval);
    EXPECT_NEAR(equal.ratio, 1.0, 0.02);
    EXPECT_LE(equal.low, 1.0);
    EXPECT_GE(equal.high, 1.0);

    const RatioEstimate doubled = ratioOfMedians(noisy(20.0f, 400, 3), noisy(10.0f, 400, 4));
    ASSERT_TRUE(doubled.hasInterval);
    EXPECT_NEAR(doubled.ratio, 2.0, 0.04);
    EXPECT_LE(doubled.low, 2.0);
    EXPECT_GE(doubled.high, 2.0);
    EXPECT_GT(doubled.low, 1.5);

    const RatioEstimate few = ratioOfMedians(noisy(20.0f, 30, 5), noisy(10.0f, 30, 6));
    ASSERT_TRUE(few.hasInterval);
    EXPECT_GT(few.high - few.low, doubled.high - doubled.low);
}

TEST(RatioOfMedians, NeedsSamplesOnBothSides) {
    EXPECT_FALSE(ratioOfMedians({}, {1.0f}).valid);
    EXPECT_FALSE(ratioOfMedians({1.0f}, {}).valid);
    EXPECT_FALSE(ratioOfMedians({1.0f}, {0.0f}).valid);
    // Two samples give a ratio but no interval.
    const RatioEstimate two = ratioOfMedians({4.0f, 6.0f}, {2.0f, 3.0f});
    ASSERT_TRUE(two.valid);
    EXPECT_DOUBLE_EQ(two.ratio, 2.0);
    EXPECT_FALSE(two.hasInterval);
    EXPECT_DOUBLE_EQ(medianOf({3.0f, 1.0f, 2.0f}), 2.0);
}

// A finished series names what made it: every parameter for the fixed kernels, and for a custom
// index only the width, base and stride it reads.
TEST(SeriesHistory, LabelsNameOnlyWhatTheIndexReads) {
    StudyRow row;
    row.pattern = "Custom access";
    row.base = 0;
    row.stride = 33;
    row.sharedSize = 4096;
    row.localSize = 64;
    row.banks = 32;
    row.width = 32;
    const struct {
        const char* expression;
        const char* label;
    } cases[] = {
        {"", "Custom access, base 0, stride 33, sizes 4096/64, 32 banks"},
        {"tid * 2", "Custom access, tid * 2, sizes 4096/64, 32 banks"},
        {"x * 33 + y", "Custom access, x * 33 + y, width 32, sizes 4096/64, 32 banks"},
        {"base + stride * tid", "Custom access, base + stride * tid, base 0, stride 33, sizes "
                                "4096/64, 32 banks"},
        {"tid * width", "Custom access, tid * width, width 32, sizes 4096/64, 32 banks"},
    };
    for (const auto& c : cases) {
        row.expression = c.expression;
        EXPECT_EQ(seriesLabel(row), c.label);
    }
}

// The note goes beside a software renderer's figures only.
TEST(SeriesHistory, TimingNoteOnSoftwareRenderersAlone) {
    EXPECT_EQ(withTimingNote("\xc3\x97 1.08", {"llvmpipe (LLVM 15.0.6, 256 bits)", "", ""}),
              "\xc3\x97 1.08 (software renderer: not bank timing)");
    EXPECT_EQ(withTimingNote("\xc3\x97 1.08", {"NVIDIA GeForce RTX 4090/PCIe/SSE2", "", ""}),
              "\xc3\x97 1.08");
}

TEST(SeriesHistory, KeepsTheNewestUpToItsCapacity) {
    SeriesHistory history;
    for (std::size_t i = 0; i < SeriesHistory::capacity + 3; ++i) {
        StudyRow s;
        s.runs = static_cast<std::int32_t>(i);
        history.add(s);
    }
    ASSERT_EQ(history.entries().size(), SeriesHistory::capacity);
    EXPECT_EQ(history.entries().front().runs, 3);
    EXPECT_EQ(history.entries().back().runs,
              static_cast<std::int32_t>(SeriesHistory::capacity + 2));
}

TEST(Csv, QuotesFieldsThatNeedIt) {
    EXPECT_EQ(csvField("plain"), "plain");
    EXPECT_EQ(csvField("a,b"), "\"a,b\"");
    EXPECT_EQ(csvField("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(csvField("two\nlines"), "\"two\nlines\"");
    EXPECT_EQ(csvField(""), "");
}

TEST(Csv, WritesOneRowPerSeriesUnderTheHeader) {
    const RendererInfo info =
        describeRenderer("llvmpipe (LLVM 15.0.6, 256 bits)", "4.5 (Core Profile) Mesa 22.3.6");
    EXPECT_EQ(info.glVersion, "4.5");
    EXPECT_EQ(info.driver, "Mesa 22.3.6");
    StudyRow s;
    s.kernel = "computeNBodyDynamic";
    s.base = -3;
    s.stride = 16;
    s.sharedSize = 4096;
    s.localSize = 64;
    s.runs = 120;
    s.medianMs = 2.5;
    s.minMs = 2.0;
    s.maxMs = 3.25;
    s.steps = 24;
    s.stepMedianMs = 2.25;
    s.stepMinMs = 2.125;
    s.stepMaxMs = 3.0;
    s.stepAverageMs = 2.75;
    s.referenceMedianMs = 1.25;
    s.ratio = {true, 2.0, 1.5, 2.5, true};
    s.groups = 64;
    s.predictedDegree = 16;
    s.meanPasses = 16;
    s.cyclesPerLoad = 12.5;
    s.referenceCyclesPerLoad = 3.25;
    StudyRow noReference = s;
    noReference.ratio = RatioEstimate();
    noReference.cyclesPerLoad.reset();
    noReference.referenceCyclesPerLoad.reset();
    // Nothing ran: no times.
    StudyRow noGroups = noReference;
    noGroups.runs = 0;
    noGroups.groups = 0;
    noGroups.medianMs.reset();
    noGroups.minMs.reset();
    noGroups.maxMs.reset();
    noGroups.steps = 0;
    noGroups.stepMedianMs.reset();
    noGroups.stepMinMs.reset();
    noGroups.stepMaxMs.reset();
    noGroups.stepAverageMs.reset();
    noGroups.referenceMedianMs.reset();
    noGroups.kernel = "computeCustomAccess";
    noGroups.expression = "x * 32 + (y ^ x)";
    noGroups.width = 48;
    noGroups.elementBits = 128;
    noGroups.access = "store";
    noGroups.wave = 32;
    noGroups.minPasses = 4.0;
    EXPECT_EQ(seriesCsv(info, {s, noReference, noGroups}),
              "kernel,base,stride,shared_size,local_size,banks,predicted_degree,runs,median_ms,"
              "min_ms,max_ms,reference_median_ms,ratio,cycles_per_load,renderer,groups,"
              "mean_passes,ratio_low,ratio_high,reference_cycles_per_load,driver,gl_version,"
              "expression,width,element_bits,access,wave,min_passes,steps,step_median_ms,"
              "step_min_ms,step_max_ms,step_average_ms\r\n"
              "computeNBodyDynamic,-3,16,4096,64,16,16,120,2.5,2,3.25,1.25,2,12.5,"
              "\"llvmpipe (LLVM 15.0.6, 256 bits)\",64,16,1.5,2.5,3.25,Mesa 22.3.6,4.5,,,32,load,"
              "16,,24,2.25,2.125,3,2.75\r\n"
              "computeNBodyDynamic,-3,16,4096,64,16,16,120,2.5,2,3.25,1.25,,,"
              "\"llvmpipe (LLVM 15.0.6, 256 bits)\",64,16,,,,Mesa 22.3.6,4.5,,,32,load,16,,24,2.25,"
              "2.125,3,2.75\r\n"
              "computeCustomAccess,-3,16,4096,64,16,16,0,,,,,,,"
              "\"llvmpipe (LLVM 15.0.6, 256 bits)\",0,16,,,,Mesa 22.3.6,4.5,x * 32 + (y ^ x),48,"
              "128,store,32,4,0,,,,\r\n");
    EXPECT_EQ(samplesCsv({1.5f, 2.0f}, {1.0f}),
              "run,selected_ms,reference_ms\r\n1,1.5,1\r\n2,2,\r\n");
}

// The window's series export and the sweep's files share their common columns in one order; the
// window's own columns come after them.
TEST(StudyColumns, TheExportsShareTheirCommonColumnsInOneOrder) {
    const std::vector<std::string> sweep = columnNames(RowExport::Sweep);
    const std::vector<std::string> window = columnNames(RowExport::Window);
    const auto within = [](const std::vector<std::string>& names,
                           const std::vector<std::string>& other) {
        std::vector<std::string> kept;
        for (const std::string& name : names) {
            if (std::find(other.begin(), other.end(), name) != other.end()) {
                kept.push_back(name);
            }
        }
        return kept;
    };
    const std::vector<std::string> common = within(sweep, window);
    EXPECT_EQ(within(window, sweep), common);
    ASSERT_GE(window.size(), common.size());
    EXPECT_EQ(
        std::vector<std::string>(window.begin(), window.begin() + static_cast<long>(common.size())),
        common);
    for (const char* name : {"kernel", "ratio", "ratio_low", "ratio_high", "mean_passes",
                             "cycles_per_load", "expression", "width"}) {
        EXPECT_NE(std::find(common.begin(), common.end(), name), common.end()) << name;
    }
}

TEST(Renderer, SoftwareRenderersAreRecognised) {
    EXPECT_TRUE(isSoftwareRenderer("llvmpipe (LLVM 15.0.6, 256 bits)"));
    EXPECT_TRUE(isSoftwareRenderer("softpipe"));
    EXPECT_TRUE(isSoftwareRenderer("Mesa X11 SWRAST"));
    EXPECT_FALSE(isSoftwareRenderer("AMD Radeon RX 7900 XTX (radeonsi, navi31)"));
}

// A row may end once the interval lies within +- the precision of the ratio on both sides.
TEST(RatioOfMedians, PrecisionIsReachedOnBothSides) {
    EXPECT_TRUE(withinPrecision({true, 2.0, 1.97, 2.03, true}, 0.02));
    EXPECT_FALSE(withinPrecision({true, 2.0, 1.95, 2.01, true}, 0.02));
    EXPECT_FALSE(withinPrecision({true, 2.0, 1.99, 2.05, true}, 0.02));
    // Without an interval nothing stands yet.
    EXPECT_FALSE(withinPrecision({true, 2.0, 2.0, 2.0, false}, 0.02));
    EXPECT_FALSE(withinPrecision(RatioEstimate(), 0.5));
}

class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = ::testing::TempDir() + "tessel_settings_" + std::to_string(::getpid()) + ".json";
    }
    void TearDown() override {
        std::filesystem::remove(path);
        std::filesystem::remove_all(path + ".rejected");
        std::filesystem::remove(path + ".rejected.2");
    }
    void write(const std::string& text) const { std::ofstream(path, std::ios::binary) << text; }
    std::string path;
};

TEST_F(SettingsFileTest, RoundTrips) {
    Choices s;
    s.experiment = Experiment::BufferOnly;
    s.kernel = Kernel::BufferGeneralized;
    s.baseIndex = -2147483647 - 1;
    s.stride = 2147483647;
    s.sharedSize = validatedSize("0100", maxSharedSize);
    s.localSize = validatedSize("7", maxLocalSize);
    s.banks = 32;
    s.palette = Palette::ColourBlindSafe;
    s.theme = Theme::Light;
    s.numbers = true;
    s.expression = "x * 33 + (y ^ 0xfu)";
    s.width = validatedSize("48", maxLocalSize);
    s.elementBits = 128;
    s.access = AccessKind::Store;
    s.wave = 64;
    Choices a;
    a.stride = 33;
    a.banks = 32;
    s.pinnedA = a.patternChoice();
    // A Linux name need not be UTF-8: kept byte for byte.
    s.recentShaders = {"/work/tile.comp", "reduce.spv", "/work/\xff\xfe.comp"};
    s.timingInPictures = true;
    s.exportScale = 3;
    s.openSections.customIndex = true;
    s.openSections.display = true;
    ASSERT_EQ(saveSettings(path, s), "");
    std::ifstream file(path);
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\"palette\": \"colour-blind\""), std::string::npos) << text;
    EXPECT_NE(text.find("{\n      \"bytes\": \"2f776f726b2ffffe2e636f6d70\"\n    }"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"theme\": \"light\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"numbers\": true"), std::string::npos) << text;
    // As typed, not as the kernels get it.
    EXPECT_NE(text.find("\"expression\": \"x * 33 + (y ^ 0xfu)\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"width\": \"48\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"element\": 128"), std::string::npos) << text;
    EXPECT_NE(text.find("\"access\": \"store\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"wave\": 64"), std::string::npos) << text;
    EXPECT_EQ(nlohmann::json::parse(text)["openSections"],
              nlohmann::json::array({"custom index", "display"}));
    const LoadedSettings loaded = loadSettings(path);
    EXPECT_EQ(loaded.warning, "");
    EXPECT_TRUE(loaded.choices == s);
}

// The shaders opened last, the latest first: one opened again moves to the front, and no more
// than five are kept.
TEST(Choices, KeepTheLastFiveShadersOpened) {
    Choices c;
    for (const char* path : {"a", "b", "c", "d", "e", "f", "c"}) {
        c = c.withRecentShader(path);
    }
    EXPECT_EQ(c.recentShaders, (std::vector<std::string>{"c", "f", "e", "d", "b"}));
}

// A file written before the palette, the theme, the numbers, the custom index, its element and
// access and the wave were kept gives their defaults.
TEST_F(SettingsFileTest, OlderFilesWithoutPaletteOrNumbersLoad) {
    Choices s;
    s.stride = 5;
    nlohmann::json older = nlohmann::json::parse(settingsText(s));
    for (const char* key :
         {"palette", "theme", "numbers", "expression", "width", "element", "access", "wave"}) {
        older.erase(key);
    }
    write(older.dump());
    const LoadedSettings loaded = loadSettings(path);
    EXPECT_EQ(loaded.warning, "");
    EXPECT_TRUE(loaded.choices == s);
}

TEST_F(SettingsFileTest, MissingOrEmptyGivesTheDefaultsQuietly) {
    LoadedSettings loaded = loadSettings(path);
    EXPECT_TRUE(loaded.choices == Choices());
    EXPECT_EQ(loaded.warning, "");
    write(" \n");
    loaded = loadSettings(path);
    EXPECT_TRUE(loaded.choices == Choices());
    EXPECT_EQ(loaded.warning, "");
}

// A key that is refused keeps its default alone, and one line says which and why; the other keys
// load as saved. The base file differs from the defaults everywhere, so that a key lost to
// another's refusal shows.
TEST_F(SettingsFileTest, ARefusedKeyCostsThatKeyAlone) {
    Choices saved;
    saved.experiment = Experiment::CustomAccess;
    saved.kernel = Kernel::CustomBuffer;
    saved.baseIndex = 3;
    saved.stride = 5;
    saved.sharedSize = validatedSize("1024", maxSharedSize);
    saved.localSize = validatedSize("32", maxLocalSize);
    saved.banks = 32;
    saved.palette = Palette::ColourBlindSafe;
    saved.theme = Theme::Light;
    saved.numbers = true;
    saved.pinnedA = Choices().patternChoice();
    saved.expression = "tid * stride";
    saved.width = validatedSize("16", maxLocalSize);
    saved.elementBits = 64;
    saved.access = AccessKind::Store;
    saved.wave = 64;
    saved.recentShaders = {"tile.comp"};
    saved.timingInPictures = true;
    saved.exportScale = 3;
    saved.openSections.compareAndScan = true;
    const std::string good = settingsText(saved);
    const auto with = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        return text;
    };
    const auto erased = [&](const char* key) {
        nlohmann::json object = nlohmann::json::parse(good);
        object.erase(key);
        return object.dump();
    };
    const auto withKey = [&](const char* key, const nlohmann::json& value) {
        nlohmann::json object = nlohmann::json::parse(good);
        object[key] = value;
        return object.dump();
    };
    const auto pinnedAs = [&](const nlohmann::json& pinned) { return withKey("pinnedA", pinned); };
    nlohmann::json pinnedInPinned = nlohmann::json::parse(good)["pinnedA"];
    pinnedInPinned["pinnedA"] = nlohmann::json::parse(good)["pinnedA"];
    // The text, the reason the warning gives, and what the refused key falls back to.
    const struct {
        std::string text;
        std::string reason;
        std::function<void(Choices&)> fallback;
    } cases[] = {
        {erased("experiment"), "key 'experiment' not found",
         [](Choices& c) {
             c.experiment = Experiment::NBodyProblem, c.kernel = Kernel::NBodyGeneralized;
         }},
        {with("\"stride\": 5", "\"stride\": \"5\""), "stride is not an integer",
         [](Choices& c) { c.stride = 1; }},
        {with("\"stride\": 5", "\"stride\": 99999999999"), "stride is outside the int32 range",
         [](Choices& c) { c.stride = 1; }},
        // Unsigned JSON integers past INT64_MAX must not wrap into range.
        {with("\"baseIndex\": 3", "\"baseIndex\": 18446744073709551615"),
         "baseIndex is outside the int32 range", [](Choices& c) { c.baseIndex = 0; }},
        {with("\"stride\": 5", "\"stride\": 4294967295"), "stride is outside the int32 range",
         [](Choices& c) { c.stride = 1; }},
        {with("\"slot\": 7", "\"slot\": 2"), "slot does not belong to the experiment",
         [](Choices& c) {
             c.experiment = Experiment::NBodyProblem, c.kernel = Kernel::NBodyGeneralized;
         }},
        {with("\"experiment\": 3", "\"experiment\": 7"), "experiment is not 0, 1, 2 or 3",
         [](Choices& c) {
             c.experiment = Experiment::NBodyProblem, c.kernel = Kernel::NBodyGeneralized;
         }},
        {with("\"1024\"", "\"5000\""), "sharedMemorySize is not a size from 1 to 4096",
         [](Choices& c) {
             c.sharedSize = SizeChoice{"4096", 4096};
         }},
        {with("\"32\"", "\"6x\""), "localSize is not a size from 1 to 1024",
         [](Choices& c) {
             c.localSize = SizeChoice{"64", 64};
         }},
        {with("\"banks\": 32", "\"banks\": 24"), "banks is not 16 or 32",
         [](Choices& c) { c.banks = 16; }},
        {with("\"colour-blind\"", "\"grey\""), "palette is not \"classic\" or \"colour-blind\"",
         [](Choices& c) { c.palette = Palette::Classic; }},
        {with("\"light\"", "\"Light\""), "theme is not \"dark\" or \"light\"",
         [](Choices& c) { c.theme = Theme::Dark; }},
        // A pinned pattern is dropped whole for any of its keys.
        {with("\"banks\": 16", "\"banks\": 24"), "pinnedA: banks is not 16 or 32",
         [](Choices& c) { c.pinnedA.reset(); }},
        {pinnedAs("A"), "pinnedA is not an object", [](Choices& c) { c.pinnedA.reset(); }},
        {pinnedAs(pinnedInPinned), "pinnedA: a pinned pattern holds no pinnedA of its own",
         [](Choices& c) { c.pinnedA.reset(); }},
        {with("\"numbers\": true", "\"numbers\": 1"), "numbers is not true or false",
         [](Choices& c) { c.numbers = false; }},
        {with("\"width\": \"16\"", "\"width\": 16"), "width is not a string",
         [](Choices& c) {
             c.width = SizeChoice{"32", 32};
         }},
        {with("\"tid * stride\"", "7"), "expression is not a string",
         [](Choices& c) { c.expression = Choices::defaultExpression; }},
        {with("\"tid * stride\"", "\"x * 32 + tidx\""),
         "expression 'x * 32 + tidx': column 10: unknown name 'tidx'",
         [](Choices& c) { c.expression = Choices::defaultExpression; }},
        // The stride of the file leaves thread 0 of the chosen custom kernel without a value.
        {with("\"tid * stride\"", "\"tid % (stride - 5)\""),
         "expression 'tid % (stride - 5)': thread 0 divides by zero",
         [](Choices& c) { c.expression = Choices::defaultExpression; }},
        {with("\"element\": 64", "\"element\": 48"), "element is not 32, 64 or 128",
         [](Choices& c) { c.elementBits = 32; }},
        {with("\"element\": 64", "\"element\": 4294967360"), "element is outside the int32 range",
         [](Choices& c) { c.elementBits = 32; }},
        {with("\"access\": \"store\"", "\"access\": \"swap\""),
         "access is not \"load\", \"store\" or \"atomic\"",
         [](Choices& c) { c.access = AccessKind::Load; }},
        {with("\"access\": \"store\"", "\"access\": \"atomic\""),
         "access \"atomic\" takes 32-bit elements, not 64",
         [](Choices& c) { c.access = AccessKind::Load; }},
        {with("\"wave\": 64", "\"wave\": 8"), "wave is not 0, 16, 32 or 64",
         [](Choices& c) { c.wave = 0; }},
        {with("\"tile.comp\"", "7"), "recentShaders: dropped 1 entry that is not a path",
         [](Choices& c) { c.recentShaders.clear(); }},
        {with("\"tile.comp\"", "\"tile.comp\", \"a\\u0007b\", {\"bytes\": \"zz\"}"),
         "recentShaders: dropped 2 entries that are not paths", [](Choices&) {}},
        {withKey("recentShaders", "tile.comp"), "recentShaders is not a list of paths",
         [](Choices& c) { c.recentShaders.clear(); }},
        {with("\"timingInPictures\": true", "\"timingInPictures\": 1"),
         "timingInPictures is not true or false", [](Choices& c) { c.timingInPictures = false; }},
        {withKey("exportScale", 4), "exportScale is not 1, 2 or 3",
         [](Choices& c) { c.exportScale = 2; }},
        {withKey("exportScale", "2"), "exportScale is not an integer",
         [](Choices& c) { c.exportScale = 2; }},
        {withKey("openSections", "display"), "openSections is not a list of section names",
         [](Choices& c) { c.openSections = {}; }},
        // A name misspelt costs the whole list, as the window could not say which was meant.
        {withKey("openSections", nlohmann::json::array({"display", "Display"})),
         "openSections names a section other than", [](Choices& c) { c.openSections = {}; }},
        // Shown escaped, whole characters whole: a NUL does not cut the warning short.
        {with("\"tid * stride\"", "\"x \\u00d7 y\\u0000\\u0007\""),
         "expression 'x \xc3\x97 y\\x00\\x07': column 3: unknown operator '\xc3\x97'",
         [](Choices& c) { c.expression = Choices::defaultExpression; }},
    };
    for (const auto& c : cases) {
        write(c.text);
        const LoadedSettings loaded = loadSettings(path);
        Choices expected = saved;
        c.fallback(expected);
        EXPECT_TRUE(loaded.choices == expected) << c.reason;
        EXPECT_EQ(loaded.warning.rfind("ignoring in " + path + ": ", 0), 0u) << loaded.warning;
        EXPECT_NE(loaded.warning.find(c.reason), std::string::npos) << loaded.warning;
        EXPECT_EQ(loaded.warning.find('\n'), std::string::npos) << loaded.warning;
        EXPECT_FALSE(std::filesystem::exists(path + ".rejected")) << c.reason;
    }
    // Kept while another experiment is chosen, an index is checked when it is chosen again.
    Choices nBody;
    nBody.expression = "tid % (stride - 1)";
    write(settingsText(nBody));
    const LoadedSettings kept = loadSettings(path);
    EXPECT_EQ(kept.warning, "");
    EXPECT_EQ(kept.choices.expression, "tid % (stride - 1)");
}

// A file that cannot be read or parsed gives the defaults and is moved aside, said in one line,
// so that the save at the close cannot replace it unseen.
TEST_F(SettingsFileTest, AnUnusableFileIsKeptAside) {
    const std::pair<std::string, std::string> cases[] = {
        {"{ not json", "parse error"},
        {"[1, 2]", "not an object"},
        {std::string(2 * 1024 * 1024, ' '), "larger than 1 MiB"},
        // Read without recursion as deep as the file: once, a stack overflow at every start.
        {[] {
             std::string deep;
             for (int i = 0; i < 20000; ++i) {
                 deep += "{\"pinnedA\":";
             }
             return deep + "{}" + std::string(20000, '}');
         }(),
         "nested deeper than 4 levels"},
    };
    for (const auto& [text, reason] : cases) {
        write(text);
        const LoadedSettings loaded = loadSettings(path);
        EXPECT_TRUE(loaded.choices == Choices()) << reason;
        EXPECT_EQ(loaded.warning.rfind("ignoring " + path + ": ", 0), 0u) << loaded.warning;
        EXPECT_NE(loaded.warning.find(reason), std::string::npos) << loaded.warning;
        EXPECT_NE(loaded.warning.find("kept as " + path + ".rejected"), std::string::npos)
            << loaded.warning;
        EXPECT_FALSE(std::filesystem::exists(path));
        std::ifstream kept(path + ".rejected", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), text) << reason;
        std::filesystem::remove(path + ".rejected");
    }
    // A file the program may not read is moved aside too (as root every file is readable).
    if (::geteuid() != 0) {
        write(settingsText(Choices()));
        std::filesystem::permissions(path, std::filesystem::perms::none);
        const LoadedSettings loaded = loadSettings(path);
        EXPECT_NE(loaded.warning.find("kept as " + path + ".rejected"), std::string::npos)
            << loaded.warning;
        std::filesystem::remove(path + ".rejected");
    }
}

// An earlier rejected file is kept: the next goes beside it, numbered. A file that cannot be
// set aside is never replaced, and the warning says so instead of claiming it is kept.
TEST_F(SettingsFileTest, ARejectedFileIsNeverReplaced) {
    std::ofstream(path + ".rejected") << "first";
    write("{ second");
    const LoadedSettings numbered = loadSettings(path);
    EXPECT_NE(numbered.warning.find("kept as " + path + ".rejected.2"), std::string::npos)
        << numbered.warning;
    std::ifstream first(path + ".rejected");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(first), {}), "first");
    std::ifstream second(path + ".rejected.2");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(second), {}), "{ second");
    EXPECT_TRUE(numbered.replaceable);

    std::filesystem::remove(path + ".rejected");
    std::filesystem::create_directory(path + ".rejected");
    std::filesystem::remove(path + ".rejected.2");
    std::filesystem::create_directory(path + ".rejected.2");
    for (int n = 3; n <= 100; ++n) {
        std::filesystem::create_directory(path + ".rejected." + std::to_string(n));
    }
    write("{ third");
    const LoadedSettings stuck = loadSettings(path);
    for (int n = 3; n <= 100; ++n) {
        std::filesystem::remove(path + ".rejected." + std::to_string(n));
    }
    EXPECT_FALSE(stuck.replaceable);
    EXPECT_NE(stuck.warning.find("could not be kept aside"), std::string::npos) << stuck.warning;
    EXPECT_NE(stuck.warning.find("the choices are not saved"), std::string::npos) << stuck.warning;
    EXPECT_EQ(stuck.warning.find("is kept as"), std::string::npos) << stuck.warning;
    SettingsKeeper keeper(path, stuck);
    Choices changed;
    changed.stride = 7;
    EXPECT_EQ(keeper.keep(changed), "");
    std::ifstream left(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(left), {}), "{ third");
}

// The keeper writes each change as it comes, so that a crash loses none, writes nothing while
// the choices stand, and says a failed write once.
TEST_F(SettingsFileTest, TheKeeperWritesEveryChangeAndSaysAFailureOnce) {
    write(settingsText(Choices()));
    SettingsKeeper keeper(path, loadSettings(path));
    std::filesystem::remove(path);
    EXPECT_EQ(keeper.keep(Choices()), "");
    EXPECT_FALSE(std::filesystem::exists(path)) << "the loaded choices were written again";
    Choices changed;
    changed.stride = 7;
    EXPECT_EQ(keeper.keep(changed), "");
    EXPECT_EQ(loadSettings(path).choices.stride, 7);

    SettingsKeeper nowhere(path + ".missing/s.json", LoadedSettings());
    EXPECT_NE(nowhere.keep(changed), "");
    changed.stride = 8;
    EXPECT_EQ(nowhere.keep(changed), "") << "the same failure said twice";
}

TEST_F(SettingsFileTest, AFailedSaveSaysWhyAndKeepsTheOldFile) {
    ASSERT_EQ(saveSettings(path, Choices()), "");
    const std::string error = saveSettings(path + ".missing-folder/settings.json", Choices());
    EXPECT_EQ(error.rfind("could not write " + path + ".missing-folder/settings.json: ", 0), 0u)
        << error;
    EXPECT_TRUE(loadSettings(path).choices == Choices());
}

// Exports never overwrite an earlier file, and a failed write says why, names the file and
// leaves nothing half-written behind.
TEST(Export, NeverOverwritesAndReportsFailures) {
    const std::string folder = ::testing::TempDir() + "tessel_export_" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    const std::string stem = folder + "/bank-conflicts-20261215-101500";
    EXPECT_EQ(unusedStem(stem, {".csv", "-samples.csv"}), stem);
    ASSERT_EQ(writeTextFile(stem + "-samples.csv", "x"), "");
    EXPECT_EQ(unusedStem(stem, {".csv", "-samples.csv"}), stem + "-2");
    EXPECT_EQ(writeTextFile(stem + "-samples.csv", "y"),
              "could not write " + stem + "-samples.csv: File exists");
    // A dangling link takes its name too: the next free stem is used instead of failing.
    std::filesystem::create_symlink(folder + "/nowhere", stem + ".png");
    const std::string free = unusedStem(stem, {".png"});
    EXPECT_EQ(free, stem + "-2");
    EXPECT_EQ(writeTextFile(free + ".png", "z"), "");

    const std::string missing = folder + "/no-such-folder/out.csv";
    EXPECT_EQ(writeTextFile(missing, "x"),
              "could not write " + missing + ": No such file or directory");
    EXPECT_FALSE(std::filesystem::exists(missing));
    std::filesystem::remove_all(folder);

    std::tm when{};
    when.tm_year = 2026 - 1900;
    when.tm_mon = 11;
    when.tm_mday = 15;
    when.tm_hour = 21;
    when.tm_min = 5;
    when.tm_sec = 9;
    when.tm_isdst = -1;
    EXPECT_EQ(exportStem(std::mktime(&when)), "bank-conflicts-20261215-210509");
    EXPECT_EQ(exportStem(std::mktime(&when), "picture"), "bank-conflicts-picture-20261215-210509");
}

// A timer that reads under 1 µs for dispatches the wall clock gives a millisecond or more each is
// refused, never reported; a fast dispatch timed so, or a timer that reads a microsecond, is not.
TEST(ImplausibleTimer, RefusesReadingsOfNothing) {
    const struct {
        double medianMs;
        double wallMs;
        bool refused;
    } cases[] = {{1e-6, 3.0, true},
                 {9.99e-4, 1.0, true},
                 {1e-3, 3.0, false},
                 {1e-6, 0.999, false},
                 {2.6, 3.1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.medianMs) + " " + std::to_string(c.wallMs));
        const std::string reason = implausibleTimer(c.medianMs, c.wallMs);
        EXPECT_EQ(!reason.empty(), c.refused) << reason;
    }
    EXPECT_EQ(implausibleTimer(1e-6, 3.0),
              "the GPU timer reads 1e-06 ms a dispatch where the wall clock gives 3 ms: this "
              "context cannot time dispatches (--model-only gives the model's figures)");
}

} // namespace
} // namespace tessel
