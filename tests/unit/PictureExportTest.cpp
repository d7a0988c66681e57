#include "app/PictureExport.h"
#include "files/PicturePng.h"
#include "files/PictureSvg.h"
#include "gui/ChosenLook.h"
#include "gui/Palette.h"

#include <gtest/gtest.h>
#include <stb_image.h>
#include <tinyxml2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace tessel {
namespace {

// Every element of that name anywhere below the node.
std::vector<const tinyxml2::XMLElement*> elements(const tinyxml2::XMLNode& node,
                                                  const std::string& name) {
    std::vector<const tinyxml2::XMLElement*> found;
    for (const tinyxml2::XMLElement* e = node.FirstChildElement(); e != nullptr;
         e = e->NextSiblingElement()) {
        if (name == e->Name()) {
            found.push_back(e);
        }
        const auto below = elements(*e, name);
        found.insert(found.end(), below.begin(), below.end());
    }
    return found;
}

std::vector<std::string> texts(const tinyxml2::XMLDocument& svg) {
    std::vector<std::string> out;
    for (const tinyxml2::XMLElement* e : elements(svg, "text")) {
        out.emplace_back(e->GetText() != nullptr ? e->GetText() : "");
    }
    return out;
}

// The SVG holds the scene: its size, a band blended from thread to bank colour where they
// differ and plain where they do not, the bands beneath the boxes, and every label as text,
// markup in it escaped rather than taken for markup.
TEST(PictureSvg, DrawsTheSceneWithTextAsText) {
    PictureScene scene;
    scene.width = 300;
    scene.height = 200;
    scene.background = {1.0f, 1.0f, 1.0f};
    PictureScene::Band blended;
    blended.corners = {{{10, 10}, {100, 10}, {100, 18}, {10, 18}}};
    blended.from = {0.3f, 0.4f, 0.4f};
    blended.to = {1.0f, 0.0f, 0.0f};
    PictureScene::Band plain = blended;
    plain.to = plain.from;
    scene.bands = {blended, plain};
    PictureScene::Box box;
    box.width = 40;
    box.height = 20;
    box.label = "a<b & \"c\"";
    PictureScene::Box swatch = box;
    swatch.label.clear();
    scene.boxes = {box, swatch};
    scene.lines = {{5, 190, "x * 32 + y, width 32: 32-way"}};
    PictureScene::LegendItem entry;
    entry.swatch.fill = {1.0f, 0.0f, 0.0f};
    entry.name = {30, 100, "25-32-way"};
    scene.legend = {entry};

    const std::string text = pictureSvg(scene);
    tinyxml2::XMLDocument svg;
    ASSERT_EQ(svg.Parse(text.c_str()), tinyxml2::XML_SUCCESS) << text;
    const tinyxml2::XMLElement* root = svg.RootElement();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->Name(), "svg");
    EXPECT_STREQ(root->Attribute("width"), "300");
    EXPECT_STREQ(root->Attribute("height"), "200");
    EXPECT_EQ(texts(svg),
              (std::vector<std::string>{box.label, scene.lines[0].text, entry.name.text}));
    // A legend's colour and its name in one group, so that a reader can pair them.
    const auto groups = elements(svg, "g");
    const auto legend = std::find_if(groups.begin(), groups.end(), [](const auto* g) {
        return g->Attribute("class", "legend-entry") != nullptr;
    });
    ASSERT_NE(legend, groups.end());
    ASSERT_EQ(elements(**legend, "rect").size(), 1u);
    EXPECT_STREQ(elements(**legend, "rect")[0]->Attribute("fill"), "#ff0000");
    EXPECT_STREQ(elements(**legend, "text")[0]->GetText(), "25-32-way");
    const auto gradients = elements(svg, "linearGradient");
    ASSERT_EQ(gradients.size(), 1u);
    const auto stops = elements(*gradients[0], "stop");
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_STREQ(stops[0]->Attribute("stop-color"), "#4d6666");
    EXPECT_STREQ(stops[1]->Attribute("stop-color"), "#ff0000");
    const auto polygons = elements(svg, "polygon");
    ASSERT_EQ(polygons.size(), 2u);
    EXPECT_STREQ(polygons[1]->Attribute("fill"), "#4d6666");
    EXPECT_STREQ(polygons[0]->Attribute("points"),
                 "10.00,10.00 100.00,10.00 100.00,18.00 10.00,18.00");
    // The background first, then the boxes over the bands.
    const auto rects = elements(svg, "rect");
    ASSERT_EQ(rects.size(), 4u);
    EXPECT_STREQ(rects[0]->Attribute("fill"), "#ffffff");
    EXPECT_LT(text.find("<polygon"), text.find("<g"));
}

// A picture of the custom index on 32 banks, shown in the frame given.
struct TilePicture {
    explicit TilePicture(const std::string& expression, PictureFrame frame = {},
                         Theme theme = Theme::Light)
        : picture(size, std::move(frame)) {
        choices.experiment = Experiment::CustomAccess;
        choices.kernel = Kernel::CustomShared;
        choices.banks = 32;
        choices.expression = expression;
        choices.theme = theme;
        picture.show(choices.pattern().access().shownRequest(choices.shownLoad, choices.expression),
                     lookOf(choices), size);
    }
    PictureScene slide(float scale, const SlideText& words) const {
        return slideScene(picture, size, backgroundColour(choices.theme), Rgba{0, 0, 0, 1},
                          TextMetrics{}, font, scale, words);
    }

    FixedSize size{1366, 768};
    Choices choices;
    ConflictPicture picture;
    static const SlideFont font;
};
const SlideFont TilePicture::font;

struct Extent {
    float left, top, right, bottom;
};

Extent lineExtent(const PictureScene& scene, const PictureScene::Line& line,
                  const SlideFont& font) {
    const float size = line.fontSize > 0.0f ? line.fontSize : scene.fontSize;
    return {line.x, line.y - font.ascent(size), line.x + font.width(line.text, size),
            line.y + font.descent(size)};
}

const PictureScene::Box* boxLabelled(const PictureScene& scene, const std::string& label) {
    for (const PictureScene::Box& box : scene.boxes) {
        if (box.label == label) {
            return &box;
        }
    }
    return nullptr;
}

// The slide of the column read of a 32 x 32 tile at each scale: a box for every thread and bank
// whose label, measured in the slide font, fits it; a band from each thread's box to bank 0's;
// the title, the caption's words and the answer wrapped to the strip, never past the picture's
// edge; the legend's names beside their colours; cropped with the same margin on every side.
TEST(SlideScene, FitsEveryTextAndCropsWithAnEvenMargin) {
    ASSERT_EQ(TilePicture::font.error(), "");
    const TilePicture tile("x * 32 + y");
    const SlideText words{"x * 32 + y, 32-bit load, 32 banks",
                          "\xc3\x97 1.93 the conflict-free time (1.88-1.98), 412 runs"};
    for (const float scale : {1.0f, 2.0f, 3.0f}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        const PictureScene scene = tile.slide(scale, words);
        const SlideFont& font = TilePicture::font;
        EXPECT_EQ(scene.fontSize, 13.0f * scale);
        Extent all{1e9f, 1e9f, -1e9f, -1e9f};
        const auto take = [&](const Extent& e) {
            all = {std::min(all.left, e.left), std::min(all.top, e.top),
                   std::max(all.right, e.right), std::max(all.bottom, e.bottom)};
        };
        std::set<std::string> labels;
        for (const PictureScene::Box& box : scene.boxes) {
            take({box.x, box.y, box.x + box.width, box.y + box.height});
            labels.insert(box.label);
            EXPECT_LE(box.fontSize, scene.fontSize);
            EXPECT_GE(box.labelX, box.x) << box.label;
            EXPECT_LE(box.labelX + font.width(box.label, box.fontSize), box.x + box.width)
                << box.label;
            EXPECT_GE(box.labelY - font.ascent(box.fontSize), box.y - 0.5f) << box.label;
        }
        for (int i = 0; i < 32; ++i) {
            EXPECT_EQ(labels.count("Thread " + std::to_string(i)), 1u) << i;
            EXPECT_EQ(labels.count("Bank " + std::to_string(i)), 1u) << i;
        }
        const PictureScene::Box* bank0 = boxLabelled(scene, "Bank 0");
        ASSERT_NE(bank0, nullptr);
        EXPECT_EQ(bank0->fill,
                  (PictureScene::Colour{degreeColour(32, Palette::Classic, Theme::Light).r,
                                        degreeColour(32, Palette::Classic, Theme::Light).g,
                                        degreeColour(32, Palette::Classic, Theme::Light).b}));
        ASSERT_EQ(scene.bands.size(), 32u);
        for (const PictureScene::Band& band : scene.bands) {
            EXPECT_FLOAT_EQ(band.corners[1].x, bank0->x);
            EXPECT_GE(band.corners[1].y, bank0->y - 1.0f);
            EXPECT_LE(band.corners[2].y, bank0->y + bank0->height + 4.0f * scale);
        }
        std::string text;
        for (const PictureScene::Line& line : scene.lines) {
            take(lineExtent(scene, line, font));
            text += (text.empty() ? "" : " ") + line.text;
        }
        // Title, caption and answer in order, then the legend's heading.
        EXPECT_EQ(text.rfind(words.title + " " + tile.picture.caption() + " " + words.answer, 0),
                  0u)
            << text;
        EXPECT_NE(text.find(tile.picture.legendHeading()), std::string::npos);
        const std::vector<LegendEntry> legend = tile.picture.legend();
        ASSERT_EQ(scene.legend.size(), legend.size());
        for (std::size_t i = 0; i < legend.size(); ++i) {
            EXPECT_EQ(scene.legend[i].name.text, legend[i].label);
            EXPECT_EQ(scene.legend[i].swatch.fill.g, legend[i].colour.g) << legend[i].label;
            take(lineExtent(scene, scene.legend[i].name, font));
        }
        const float margin = std::round(12.0f * scale);
        EXPECT_NEAR(all.left, margin, 0.5f);
        EXPECT_NEAR(all.top, margin, 0.5f);
        EXPECT_NEAR(static_cast<float>(scene.width) - all.right, margin, 1.0f);
        EXPECT_NEAR(static_cast<float>(scene.height) - all.bottom, margin, 1.0f);
    }
}

// A comparison's half, drawn in half the window, is laid out on the slide as the picture alone
// would be: at 2x "Thread 10" stands as large as alone, 16 pixels of font at the least, and
// whole; at 1x the old half-width boxes would have shrunk it below the single picture's size.
TEST(SlideScene, AComparisonHalfIsAsLargeAsThePictureAlone) {
    const float middle = (PictureFrame::spanLeft + PictureFrame::spanRight) / 2.0f;
    const TilePicture alone("x * 32 + y");
    const TilePicture half("x * 33 + y", PictureFrame::within(PictureFrame::spanLeft, middle, "A"));
    const PictureScene one = alone.slide(2.0f, {});
    const PictureScene a = half.slide(2.0f, {});
    const PictureScene::Box* mine = boxLabelled(a, "Thread 10");
    const PictureScene::Box* theirs = boxLabelled(one, "Thread 10");
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(theirs, nullptr);
    EXPECT_NEAR(mine->width, theirs->width, 1.0f);
    EXPECT_NEAR(mine->height, theirs->height, 1.0f);
    EXPECT_GE(mine->fontSize, 16.0f);
    EXPECT_LE(mine->labelX + TilePicture::font.width("Thread 10", mine->fontSize),
              mine->x + mine->width);
    EXPECT_EQ(a.legend.size(), one.legend.size());

    const PictureScene both = sideBySide(a, one, static_cast<float>(a.width));
    EXPECT_EQ(both.width, a.width + one.width);
    EXPECT_EQ(both.height, std::max(a.height, one.height));
    // B's boxes all stand right of A's.
    float aRight = 0.0f;
    for (const PictureScene::Box& box : a.boxes) {
        aRight = std::max(aRight, box.x + box.width);
    }
    for (std::size_t i = a.boxes.size(); i < both.boxes.size(); ++i) {
        EXPECT_GT(both.boxes[i].x, aRight);
    }
}

// Renders an SVG with rsvg-convert, as a reader's tool would; empty where it cannot.
RgbImage renderedSvg(const std::string& svg, const std::string& name) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    const std::string stem = "tessel-" + std::to_string(getpid()) + "-" + name;
    const std::filesystem::path in = folder / (stem + ".svg");
    const std::filesystem::path out = folder / (stem + ".png");
    std::ofstream(in) << svg;
    std::filesystem::remove(out);
    RgbImage image;
    const std::string command = "rsvg-convert -o '" + out.string() + "' '" + in.string() + "'";
    if (std::system(command.c_str()) != 0) {
        return image;
    }
    int channels = 0;
    unsigned char* pixels = stbi_load(out.c_str(), &image.width, &image.height, &channels, 3);
    if (pixels != nullptr) {
        image.pixels.assign(pixels, pixels + static_cast<std::size_t>(image.width) *
                                                 static_cast<std::size_t>(image.height) * 3);
        stbi_image_free(pixels);
    }
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    return image;
}

// The pixels where the scene's text shows in the SVG's render and not in the render without it
// that lie outside every text's place: a label's box, a line's measured extent.
int inkOutsideItsPlace(const PictureScene& scene, const SlideFont& font) {
    PictureScene bare = scene;
    for (PictureScene::Box& box : bare.boxes) {
        box.label.clear();
    }
    bare.lines.clear();
    for (PictureScene::LegendItem& item : bare.legend) {
        item.name.text.clear();
    }
    const RgbImage with = renderedSvg(pictureSvg(scene), "with-text");
    const RgbImage without = renderedSvg(pictureSvg(bare), "without-text");
    if (with.pixels.empty() || with.pixels.size() != without.pixels.size()) {
        ADD_FAILURE() << "rsvg-convert did not render the picture";
        return -1;
    }
    std::vector<Extent> places;
    for (const PictureScene::Box& box : scene.boxes) {
        if (!box.label.empty()) {
            places.push_back(
                {box.x - 1.0f, box.y - 1.0f, box.x + box.width + 1.0f, box.y + box.height + 1.0f});
        }
    }
    const auto linePlace = [&](const PictureScene::Line& line) {
        const Extent e = lineExtent(scene, line, font);
        places.push_back({e.left - 2.0f, e.top - 2.0f, e.right + 2.0f, e.bottom + 2.0f});
    };
    for (const PictureScene::Line& line : scene.lines) {
        linePlace(line);
    }
    for (const PictureScene::LegendItem& item : scene.legend) {
        linePlace(item.name);
    }
    int outside = 0;
    for (int y = 0; y < with.height; ++y) {
        for (int x = 0; x < with.width; ++x) {
            const std::size_t at =
                (static_cast<std::size_t>(y) * static_cast<std::size_t>(with.width) +
                 static_cast<std::size_t>(x)) *
                3;
            int difference = 0;
            for (int c = 0; c < 3; ++c) {
                difference =
                    std::max(difference, std::abs(with.pixels[at + c] - without.pixels[at + c]));
            }
            if (difference < 24) {
                continue;
            }
            const float px = static_cast<float>(x) + 0.5f;
            const float py = static_cast<float>(y) + 0.5f;
            const bool placed = std::any_of(places.begin(), places.end(), [&](const Extent& e) {
                return px >= e.left && px <= e.right && py >= e.top && py <= e.bottom;
            });
            outside += placed ? 0 : 1;
        }
    }
    return outside;
}

// The comparison x * 32 + y against x * 33 + y at 2x: its SVG, rendered by another program with
// the font it names, keeps every text inside its box or its measured line, and looks as the PNG
// drawn here does; a label set larger than its box is caught.
TEST(SlideSvg, RendersWithNoTextOutsideItsBoxAndAsThePng) {
    const float middle = (PictureFrame::spanLeft + PictureFrame::spanRight) / 2.0f;
    const TilePicture a("x * 32 + y", PictureFrame::within(PictureFrame::spanLeft, middle, "A"),
                        Theme::Dark);
    const TilePicture b("x * 33 + y", PictureFrame::within(middle, PictureFrame::spanRight, ""),
                        Theme::Dark);
    const PictureScene left = a.slide(2.0f, {"A: x * 32 + y, 32-bit load, width 32, 32 banks", ""});
    const PictureScene scene =
        sideBySide(left, b.slide(2.0f, {"B: x * 33 + y, 32-bit load, width 32, 32 banks", ""}),
                   static_cast<float>(left.width));
    const SlideFont& font = TilePicture::font;
    EXPECT_EQ(inkOutsideItsPlace(scene, font), 0);

    const RgbImage svg = renderedSvg(pictureSvg(scene), "as-png");
    const RgbImage png = pictureImage(scene, font);
    ASSERT_EQ(svg.width, png.width);
    ASSERT_EQ(svg.height, png.height);
    std::size_t unlike = 0;
    for (std::size_t i = 0; i < png.pixels.size(); i += 3) {
        for (std::size_t c = 0; c < 3; ++c) {
            if (std::abs(png.pixels[i + c] - svg.pixels[i + c]) > 64) {
                ++unlike;
                break;
            }
        }
    }
    EXPECT_LT(static_cast<double>(unlike), 0.01 * static_cast<double>(png.pixels.size() / 3));

    PictureScene overflowing = scene;
    PictureScene::Box& thread = overflowing.boxes.front();
    thread.fontSize *= 2.0f;
    thread.labelX -= font.width(thread.label, thread.fontSize) / 4.0f;
    EXPECT_GT(inkOutsideItsPlace(overflowing, font), 0);
}

// The PNG drawn from a scene: a box's fill, a band blended along its length from the thread's
// colour to the bank's, and text inked inside its measured extent only.
TEST(PicturePng, DrawsBoxesBandsAndText) {
    PictureScene scene;
    scene.width = 200;
    scene.height = 100;
    scene.fontSize = 20.0f;
    scene.background = {0.0f, 0.0f, 0.0f};
    scene.text = {1.0f, 1.0f, 1.0f};
    PictureScene::Band band;
    band.corners = {{{20, 10}, {180, 10}, {180, 30}, {20, 30}}};
    band.from = {0.0f, 0.0f, 1.0f};
    band.to = {1.0f, 0.0f, 0.0f};
    scene.bands.push_back(band);
    PictureScene::Box box;
    box.x = 10.5f;
    box.y = 40.0f;
    box.width = 30.0f;
    box.height = 20.0f;
    box.fill = {0.0f, 1.0f, 0.0f};
    scene.boxes.push_back(box);
    scene.lines.push_back({50.0f, 85.0f, "Bank 7"});
    const SlideFont& font = TilePicture::font;
    const RgbImage image = pictureImage(scene, font);
    ASSERT_EQ(image.width, 200);
    ASSERT_EQ(image.height, 100);
    const auto pixel = [&](int x, int y) {
        const unsigned char* p =
            &image.pixels[(static_cast<std::size_t>(y) * 200 + static_cast<std::size_t>(x)) * 3];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(pixel(25, 50), (std::array<int, 3>{0, 255, 0}));
    // Half the edge pixel's area.
    EXPECT_NEAR(pixel(10, 50)[1], 128, 2);
    EXPECT_EQ(pixel(5, 50), (std::array<int, 3>{0, 0, 0}));
    EXPECT_GT(pixel(22, 20)[2], 240);
    EXPECT_GT(pixel(178, 20)[0], 240);
    EXPECT_NEAR(pixel(100, 20)[0], 128, 3);
    EXPECT_EQ(pixel(100, 35), (std::array<int, 3>{0, 0, 0}));
    int inked = 0, strayed = 0;
    const float right = 50.0f + font.width("Bank 7", 20.0f);
    for (int y = 62; y < 100; ++y) {
        for (int x = 0; x < 200; ++x) {
            if (pixel(x, y)[0] > 64) {
                const bool inside = x >= 49 && x <= right + 1.0f &&
                                    y >= 85.0f - font.ascent(20.0f) - 1.0f &&
                                    y <= 85.0f + font.descent(20.0f) + 1.0f;
                (inside ? inked : strayed) += 1;
            }
        }
    }
    EXPECT_GT(inked, 50);
    EXPECT_EQ(strayed, 0);
}

// Text is measured by its characters, not its bytes: a valid UTF-8 sequence is one code point
// and one glyph of the monospaced font; a byte of no valid character stands for itself.
TEST(SlideFont, MeasuresCharactersNotBytes) {
    const struct {
        std::string text;
        std::vector<unsigned> points;
    } cases[] = {
        {"a\xc3\x97", {0x61, 0xd7}},
        {"\xe2\x80\x94", {0x2014}},
        {"\xf0\x9f\x98\x80", {0x1f600}},
        {"\xc3", {0xc3}},
        // Overlong, so no character.
        {"\xc0\xaf", {0xc0, 0xaf}},
        {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(codePoints(c.text), c.points) << c.text;
    }
    const SlideFont& font = TilePicture::font;
    EXPECT_FLOAT_EQ(font.width("x \xc3\x97 y", 20.0f), font.width("x * y", 20.0f));
}

TEST(PictureExport, WrapsWordsToTheWidth) {
    const auto glyphs = [](const std::string& text) { return static_cast<float>(text.size()); };
    const struct {
        std::string text;
        float width;
        std::vector<std::string> lines;
    } cases[] = {
        {"no conflict: 1 pass", 80, {"no conflict: 1 pass"}},
        {"one two three", 7, {"one two", "three"}},
        {"one two three", 3, {"one", "two", "three"}},
        {"unbreakable word", 4, {"unbreakable", "word"}},
        {"  spaced   out  ", 20, {"spaced out"}},
        {"", 10, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wrappedLines(c.text, c.width, glyphs), c.lines) << c.text << " in " << c.width;
    }
}

// The names a picture's title gives its pattern: only what the index reads, the element and
// the access, the bank count, a wave of its own.
TEST(PictureExport, TitlesNameThePattern) {
    Choices nBody;
    nBody.stride = 2;
    Choices custom;
    custom.experiment = Experiment::CustomAccess;
    custom.kernel = Kernel::CustomShared;
    custom.expression = "x * 33 + y";
    custom.banks = 32;
    custom.access = AccessKind::Store;
    Choices strided = custom;
    strided.expression = "tid * stride";
    strided.stride = 3;
    strided.kernel = Kernel::CustomBuffer;
    strided.wave = 16;
    Choices reduction;
    reduction.experiment = Experiment::ReduceOperation;
    reduction.kernel = Kernel::ReduceConsecutive;
    const struct {
        Choices choices;
        std::string title;
    } cases[] = {
        {nBody, "N-body, stride 2, 16 banks"},
        {custom, "x * 33 + y, 32-bit store, width 32, 32 banks"},
        {strided, "tid * stride, 32-bit store, stride 3, from a buffer, 32 banks, 16-lane wave"},
        {reduction, "reduction, two consecutive elements, 16 banks"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pictureTitle(c.choices), c.title);
    }
}

} // namespace
} // namespace tessel
