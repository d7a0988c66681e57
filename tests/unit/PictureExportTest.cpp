#include "app/PictureExport.h"
#include "files/PictureSvg.h"
#include "gui/ChosenLook.h"
#include "gui/Palette.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <set>
#include <string>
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

    const std::string text = pictureSvg(scene);
    tinyxml2::XMLDocument svg;
    ASSERT_EQ(svg.Parse(text.c_str()), tinyxml2::XML_SUCCESS) << text;
    const tinyxml2::XMLElement* root = svg.RootElement();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->Name(), "svg");
    EXPECT_STREQ(root->Attribute("width"), "300");
    EXPECT_STREQ(root->Attribute("height"), "200");
    EXPECT_EQ(texts(svg), (std::vector<std::string>{box.label, scene.lines[0].text}));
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
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_STREQ(rects[0]->Attribute("fill"), "#ffffff");
    EXPECT_LT(text.find("<polygon"), text.find("<g"));
}

// The scene of the column read of a 32 x 32 tile: a box for every thread and bank with its
// label, all inside the picture, a band from each thread's box to bank 0's, the caption's words
// and the answer wrapped to the strip, and the legend's entries with their colours.
TEST(PictureScene, HoldsTheWholePictureInsideItsArea) {
    const FixedSize size{1366, 768};
    ConflictPicture picture(size);
    Choices choices;
    choices.experiment = Experiment::CustomAccess;
    choices.kernel = Kernel::CustomShared;
    choices.banks = 32;
    choices.expression = "x * 32 + y";
    choices.theme = Theme::Light;
    picture.show(choices.pattern().access().shownRequest(choices.shownLoad, choices.expression),
                 lookOf(choices), size);
    TextMetrics metrics;
    metrics.glyphWidth = 7.0f;
    const Rgba background = backgroundColour(Theme::Light);
    const std::string answer = "\xc3\x97 1.93 the conflict-free time (1.88-1.98), 412 runs";
    const PictureScene scene =
        pictureScene(picture, size, background, Rgba{0, 0, 0, 1}, metrics, answer);

    EXPECT_EQ(scene.width, picture.area(size).width());
    EXPECT_LT(scene.width, 1366);
    EXPECT_EQ(scene.height, 768);
    EXPECT_EQ(scene.background.r, background.r);
    std::set<std::string> labels;
    for (const PictureScene::Box& box : scene.boxes) {
        EXPECT_GE(box.x, 0.0f);
        EXPECT_GE(box.y, 0.0f);
        EXPECT_LE(box.x + box.width, static_cast<float>(scene.width)) << box.label;
        EXPECT_LE(box.y + box.height, static_cast<float>(scene.height)) << box.label;
        labels.insert(box.label);
    }
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(labels.count("Thread " + std::to_string(i)), 1u) << i;
        EXPECT_EQ(labels.count("Bank " + std::to_string(i)), 1u) << i;
    }
    const PictureScene::Box& bank0 = scene.boxes[32];
    ASSERT_EQ(bank0.label, "Bank 0");
    const Rgba worst = degreeColour(32, Palette::Classic, Theme::Light);
    EXPECT_EQ(bank0.fill.r, worst.r);
    ASSERT_EQ(scene.bands.size(), 32u);
    for (const PictureScene::Band& band : scene.bands) {
        // Every band ends at bank 0's box, at its height.
        EXPECT_NEAR(band.corners[1].x, bank0.x - metrics.padding, 1.0f);
        EXPECT_GT(band.corners[1].y, bank0.y);
        EXPECT_LT(band.corners[2].y, bank0.y + bank0.height + 2.0f * metrics.padding);
    }

    std::string caption;
    std::vector<std::string> legend;
    const float captionWidth = static_cast<float>(picture.captionArea(size).width());
    for (const PictureScene::Line& line : scene.lines) {
        if (line.y < scene.boxes.front().y) {
            caption += (caption.empty() ? "" : " ") + line.text;
            EXPECT_LE(static_cast<float>(line.text.size()) * metrics.glyphWidth, captionWidth);
        } else {
            legend.push_back(line.text);
        }
    }
    EXPECT_EQ(caption, picture.caption() + " " + answer);
    ASSERT_FALSE(legend.empty());
    EXPECT_EQ(legend.front(), "words a bank serves:");
    EXPECT_EQ(legend.back(), "25-32-way");
}

// Two pictures side by side make one scene as wide as both, the right one's every part moved
// right by the offset, the left one's unmoved.
TEST(PictureExport, PutsTwoScenesSideBySide) {
    PictureScene a;
    a.width = 100;
    a.boxes.push_back({});
    a.lines.push_back({5, 10, "A"});
    PictureScene b = a;
    b.width = 120;
    b.lines[0].text = "B";
    PictureScene::Band band;
    band.corners = {{{1, 2}, {3, 4}, {5, 6}, {7, 8}}};
    b.bands.push_back(band);
    const PictureScene both = sideBySide(a, b, 110.0f);
    EXPECT_EQ(both.width, 230);
    ASSERT_EQ(both.boxes.size(), 2u);
    EXPECT_EQ(both.boxes[0].x, 0.0f);
    EXPECT_EQ(both.boxes[1].x, 110.0f);
    ASSERT_EQ(both.lines.size(), 2u);
    EXPECT_EQ(both.lines[1].text, "B");
    EXPECT_EQ(both.lines[1].x, 115.0f);
    ASSERT_EQ(both.bands.size(), 1u);
    EXPECT_EQ(both.bands[0].corners[3].x, 117.0f);
    EXPECT_EQ(both.bands[0].corners[3].y, 8.0f);
}

TEST(PictureExport, WrapsWordsToTheColumns) {
    const struct {
        std::string text;
        std::size_t columns;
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
        EXPECT_EQ(wrappedLines(c.text, c.columns), c.lines) << c.text << " in " << c.columns;
    }
}

// Rows keep their order; columns outside the rows are left off rather than read.
TEST(PictureExport, CropsColumnsOfEveryRow) {
    // Two rows of three pixels, each byte its own index.
    std::vector<unsigned char> rgb(18);
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        rgb[i] = static_cast<unsigned char>(i);
    }
    EXPECT_EQ(croppedColumns(rgb, 3, 1, 1), (std::vector<unsigned char>{3, 4, 5, 12, 13, 14}));
    EXPECT_EQ(croppedColumns(rgb, 3, 2, 5), (std::vector<unsigned char>{6, 7, 8, 15, 16, 17}));
    EXPECT_EQ(croppedColumns(rgb, 3, -4, 1), (std::vector<unsigned char>{0, 1, 2, 9, 10, 11}));
    EXPECT_TRUE(croppedColumns(rgb, 3, 7, 2).empty());
}

} // namespace
} // namespace tessel
