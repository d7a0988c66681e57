#pragma once

#include <array>
#include <string>
#include <vector>

namespace tessel {

// What a picture shows, in pixels from its top-left corner, y down: enough to draw it again as
// a vector picture with the same boxes, bands, text and colours.
struct PictureScene {
    struct Colour {
        float r = 0.0f;
        float g = 0.0f;
        float b = 0.0f;

        bool operator==(const Colour& o) const { return r == o.r && g == o.g && b == o.b; }
    };
    struct Point {
        float x = 0.0f;
        float y = 0.0f;
    };
    // A filled rectangle with its label centred on it; no label for a legend swatch.
    struct Box {
        float x = 0.0f;
        float y = 0.0f;
        float width = 0.0f;
        float height = 0.0f;
        Colour fill;
        Colour text;
        // Below 1 for a thread that does not exist.
        float opacity = 1.0f;
        std::string label;
        // The label's font size and its baseline's start, fitted to the box by the layout: the
        // PNG and the SVG place it alike. Size 0: the scene's, centred as estimated.
        float fontSize = 0.0f;
        float labelX = 0.0f;
        float labelY = 0.0f;
    };
    // A band from a thread to a bank: its corners around it, the thread's end first and last
    // (upper thread, upper bank, lower bank, lower thread), and its colour at the thread's end
    // and at the bank's.
    struct Band {
        std::array<Point, 4> corners{};
        Colour from;
        Colour to;
    };
    // A line of text; y is its baseline. Font size 0: the scene's.
    struct Line {
        float x = 0.0f;
        float y = 0.0f;
        std::string text;
        float fontSize = 0.0f;
    };
    // One colour of the legend beside its name, kept together so that a reader can pair them.
    struct LegendItem {
        Box swatch;
        Line name;
    };

    int width = 0;
    int height = 0;
    float fontSize = 13.0f;
    Colour background;
    Colour text;
    std::vector<Band> bands;
    std::vector<Box> boxes;
    std::vector<Line> lines;
    std::vector<LegendItem> legend;
};

// The scene as an SVG document: the background, the bands beneath the boxes, the text as text.
std::string pictureSvg(const PictureScene& scene);

} // namespace tessel
