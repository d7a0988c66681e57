#include "files/PicturePng.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tessel {
namespace {

using Colour = PictureScene::Colour;

void byteColour(const Colour& c, unsigned char out[3]) {
    out[0] = static_cast<unsigned char>(std::lround(std::clamp(c.r, 0.0f, 1.0f) * 255.0f));
    out[1] = static_cast<unsigned char>(std::lround(std::clamp(c.g, 0.0f, 1.0f) * 255.0f));
    out[2] = static_cast<unsigned char>(std::lround(std::clamp(c.b, 0.0f, 1.0f) * 255.0f));
}

void blend(RgbImage& image, int x, int y, const Colour& c, float alpha) {
    unsigned char bytes[3];
    byteColour(c, bytes);
    image.blend(x, y, bytes, alpha);
}

// A rectangle with fractional edges: each pixel covered by its share of the area.
void fillRect(RgbImage& image, float x, float y, float w, float h, const Colour& c, float opacity) {
    const int x0 = static_cast<int>(std::floor(x));
    const int y0 = static_cast<int>(std::floor(y));
    const int x1 = static_cast<int>(std::ceil(x + w));
    const int y1 = static_cast<int>(std::ceil(y + h));
    for (int py = std::max(y0, 0); py < std::min(y1, image.height); ++py) {
        const float cy =
            std::min(y + h, static_cast<float>(py + 1)) - std::max(y, static_cast<float>(py));
        for (int px = std::max(x0, 0); px < std::min(x1, image.width); ++px) {
            const float cx =
                std::min(x + w, static_cast<float>(px + 1)) - std::max(x, static_cast<float>(px));
            blend(image, px, py, c, opacity * std::max(cx, 0.0f) * std::max(cy, 0.0f));
        }
    }
}

// A convex band, four samples a pixel row: where a row crosses it, its span covers the pixels
// wholly inside and the ends by the share they hold.
void fillBand(RgbImage& image, const PictureScene::Band& band) {
    const auto& c = band.corners;
    float top = c[0].y, bottom = c[0].y, left = c[0].x, right = c[0].x;
    for (const auto& p : c) {
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
        left = std::min(left, p.x);
        right = std::max(right, p.x);
    }
    const int x0 = std::max(0, static_cast<int>(std::floor(left)));
    const int x1 = std::min(image.width, static_cast<int>(std::ceil(right)) + 1);
    if (x1 <= x0) {
        return;
    }
    // The blend runs from the middle of the thread's end to the middle of the bank's.
    const float fromX = (c[0].x + c[3].x) / 2.0f;
    const float toX = (c[1].x + c[2].x) / 2.0f;
    const float length = std::abs(toX - fromX) < 1e-3f ? 1.0f : toX - fromX;
    constexpr int samples = 4;
    std::vector<float> coverage(static_cast<std::size_t>(x1 - x0));
    for (int py = std::max(0, static_cast<int>(std::floor(top)));
         py < std::min(image.height, static_cast<int>(std::ceil(bottom)) + 1); ++py) {
        std::fill(coverage.begin(), coverage.end(), 0.0f);
        bool any = false;
        for (int s = 0; s < samples; ++s) {
            const float y = static_cast<float>(py) + (static_cast<float>(s) + 0.5f) / samples;
            float from = 1e30f, to = -1e30f;
            for (std::size_t e = 0; e < 4; ++e) {
                const auto& a = c[e];
                const auto& b = c[(e + 1) % 4];
                if ((a.y <= y && b.y > y) || (b.y <= y && a.y > y)) {
                    const float x = a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y);
                    from = std::min(from, x);
                    to = std::max(to, x);
                }
            }
            if (to <= from) {
                continue;
            }
            any = true;
            for (int px = std::max(x0, static_cast<int>(std::floor(from)));
                 px < std::min(x1, static_cast<int>(std::ceil(to))); ++px) {
                const float inside = std::min(to, static_cast<float>(px + 1)) -
                                     std::max(from, static_cast<float>(px));
                coverage[static_cast<std::size_t>(px - x0)] += std::max(inside, 0.0f) / samples;
            }
        }
        if (!any) {
            continue;
        }
        for (int px = x0; px < x1; ++px) {
            const float t =
                std::clamp((static_cast<float>(px) + 0.5f - fromX) / length, 0.0f, 1.0f);
            const Colour mixed{band.from.r + (band.to.r - band.from.r) * t,
                               band.from.g + (band.to.g - band.from.g) * t,
                               band.from.b + (band.to.b - band.from.b) * t};
            blend(image, px, py, mixed, coverage[static_cast<std::size_t>(px - x0)]);
        }
    }
}

void drawBox(RgbImage& image, const PictureScene::Box& box, const SlideFont& font,
             float sceneFont) {
    fillRect(image, box.x, box.y, box.width, box.height, box.fill, box.opacity);
    if (box.label.empty()) {
        return;
    }
    unsigned char ink[3];
    byteColour(box.text, ink);
    if (box.fontSize > 0.0f) {
        font.draw(image, box.labelX, box.labelY, box.label, box.fontSize, ink, box.opacity);
    } else {
        const float width = font.width(box.label, sceneFont);
        font.draw(image, box.x + (box.width - width) / 2.0f,
                  box.y + box.height / 2.0f + sceneFont / 3.0f, box.label, sceneFont, ink,
                  box.opacity);
    }
}

} // namespace

RgbImage pictureImage(const PictureScene& scene, const SlideFont& font) {
    RgbImage image(std::max(scene.width, 1), std::max(scene.height, 1));
    fillRect(image, 0.0f, 0.0f, static_cast<float>(image.width), static_cast<float>(image.height),
             scene.background, 1.0f);
    for (const PictureScene::Band& band : scene.bands) {
        fillBand(image, band);
    }
    for (const PictureScene::Box& box : scene.boxes) {
        drawBox(image, box, font, scene.fontSize);
    }
    unsigned char ink[3];
    byteColour(scene.text, ink);
    const auto text = [&](const PictureScene::Line& line) {
        font.draw(image, line.x, line.y, line.text,
                  line.fontSize > 0.0f ? line.fontSize : scene.fontSize, ink);
    };
    for (const PictureScene::Line& line : scene.lines) {
        text(line);
    }
    for (const PictureScene::LegendItem& item : scene.legend) {
        drawBox(image, item.swatch, font, scene.fontSize);
        text(item.name);
    }
    return image;
}

} // namespace tessel
