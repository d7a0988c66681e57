#include "files/PictureSvg.h"

#include "files/SlideFont.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tessel {
namespace {

std::string number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
    return text;
}

std::string colour(const PictureScene::Colour& c) {
    const auto byte = [](float v) {
        return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
    };
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", byte(c.r), byte(c.g), byte(c.b));
    return text;
}

class SvgWriter {
public:
    explicit SvgWriter(tinyxml2::XMLPrinter& printer) : out(printer) {}

    void open(const char* name) { out.OpenElement(name); }
    void close() { out.CloseElement(); }
    void set(const char* name, const std::string& value) { out.PushAttribute(name, value.c_str()); }
    void set(const char* name, float value) { set(name, number(value)); }
    void text(const std::string& value) { out.PushText(value.c_str()); }

private:
    tinyxml2::XMLPrinter& out;
};

void band(SvgWriter& svg, const PictureScene::Band& b, std::size_t index) {
    std::string points;
    for (const PictureScene::Point& p : b.corners) {
        points += (points.empty() ? "" : " ") + number(p.x) + "," + number(p.y);
    }
    std::string fill = colour(b.from);
    if (!(b.from == b.to)) {
        // Along the band, from the thread's colour to the bank's, as the window blends it.
        const std::string id = "band" + std::to_string(index);
        svg.open("linearGradient");
        svg.set("id", id);
        svg.set("gradientUnits", "userSpaceOnUse");
        // From the middle of the thread's end to the middle of the bank's.
        svg.set("x1", (b.corners[0].x + b.corners[3].x) / 2.0f);
        svg.set("y1", (b.corners[0].y + b.corners[3].y) / 2.0f);
        svg.set("x2", (b.corners[1].x + b.corners[2].x) / 2.0f);
        svg.set("y2", (b.corners[1].y + b.corners[2].y) / 2.0f);
        for (const auto& [offset, c] : {std::pair{"0", b.from}, std::pair{"1", b.to}}) {
            svg.open("stop");
            svg.set("offset", offset);
            svg.set("stop-color", colour(c));
            svg.close();
        }
        svg.close();
        fill = "url(#" + id + ")";
    }
    svg.open("polygon");
    svg.set("points", points);
    svg.set("fill", fill);
    svg.close();
}

void line(SvgWriter& svg, const PictureScene::Line& l, const PictureScene::Colour& ink) {
    svg.open("text");
    svg.set("x", l.x);
    svg.set("y", l.y);
    if (l.fontSize > 0.0f) {
        svg.set("font-size", l.fontSize);
    }
    svg.set("fill", colour(ink));
    svg.text(l.text);
    svg.close();
}

void box(SvgWriter& svg, const PictureScene::Box& b, float fontSize) {
    svg.open("g");
    if (b.opacity < 1.0f) {
        svg.set("opacity", b.opacity);
    }
    svg.open("rect");
    svg.set("x", b.x);
    svg.set("y", b.y);
    svg.set("width", b.width);
    svg.set("height", b.height);
    svg.set("fill", colour(b.fill));
    svg.close();
    if (!b.label.empty()) {
        if (b.fontSize > 0.0f) {
            // Placed by the layout, which measured it with the font named.
            line(svg, {b.labelX, b.labelY, b.label, b.fontSize}, b.text);
        } else {
            svg.open("text");
            svg.set("x", b.x + b.width / 2.0f);
            // Centred on the box; a baseline a third of the font below the middle, which every
            // renderer honours, unlike dominant-baseline.
            svg.set("y", b.y + b.height / 2.0f + fontSize / 3.0f);
            svg.set("text-anchor", "middle");
            svg.set("fill", colour(b.text));
            svg.text(b.label);
            svg.close();
        }
    }
    svg.close();
}

} // namespace

std::string pictureSvg(const PictureScene& scene) {
    tinyxml2::XMLPrinter printer;
    printer.PushHeader(false, true);
    SvgWriter svg(printer);
    svg.open("svg");
    svg.set("xmlns", "http://www.w3.org/2000/svg");
    svg.set("width", std::to_string(scene.width));
    svg.set("height", std::to_string(scene.height));
    svg.set("viewBox", "0 0 " + std::to_string(scene.width) + " " + std::to_string(scene.height));
    svg.set("font-family", std::string(SlideFont::family) + ", monospace");
    svg.set("font-size", scene.fontSize);
    svg.open("rect");
    svg.set("width", "100%");
    svg.set("height", "100%");
    svg.set("fill", colour(scene.background));
    svg.close();
    // Beneath the boxes, as in the window.
    for (std::size_t i = 0; i < scene.bands.size(); ++i) {
        band(svg, scene.bands[i], i);
    }
    for (const PictureScene::Box& b : scene.boxes) {
        box(svg, b, scene.fontSize);
    }
    for (const PictureScene::Line& l : scene.lines) {
        line(svg, l, scene.text);
    }
    for (const PictureScene::LegendItem& item : scene.legend) {
        // Each swatch in one group with the name of its colour.
        svg.open("g");
        svg.set("class", "legend-entry");
        svg.set("data-colour", colour(item.swatch.fill));
        box(svg, item.swatch, scene.fontSize);
        line(svg, item.name, scene.text);
        svg.close();
    }
    svg.close();
    return printer.CStr();
}

} // namespace tessel
