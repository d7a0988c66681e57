#include "files/SlideFont.h"

#include "platform/PrintableText.h"

#include <stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

namespace tessel {

struct SlideFont::Face {
    stbtt_fontinfo info{};
    int ascent = 0;
    int descent = 0;
};

std::vector<unsigned> codePoints(const std::string& utf8) {
    std::vector<unsigned> points;
    for (std::size_t at = 0; at < utf8.size();) {
        const std::size_t length = utf8Length(utf8, at);
        unsigned point = static_cast<unsigned char>(utf8[at]);
        if (length > 1) {
            point &= 0x7fu >> length;
            for (std::size_t k = 1; k < length; ++k) {
                point = (point << 6) | (static_cast<unsigned char>(utf8[at + k]) & 0x3fu);
            }
        }
        points.push_back(point);
        at += length;
    }
    return points;
}

void RgbImage::blend(int x, int y, const unsigned char colour[3], float alpha) {
    if (x < 0 || y < 0 || x >= width || y >= height || alpha <= 0.0f) {
        return;
    }
    alpha = std::min(alpha, 1.0f);
    unsigned char* p = &pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                static_cast<std::size_t>(x)) *
                               3];
    for (int c = 0; c < 3; ++c) {
        p[c] = static_cast<unsigned char>(std::lround(static_cast<float>(p[c]) * (1.0f - alpha) +
                                                      static_cast<float>(colour[c]) * alpha));
    }
}

SlideFont::SlideFont(const std::string& path) : face(std::make_unique<Face>()) {
    std::ifstream in(path, std::ios::binary);
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const int offset = data.empty() ? -1 : stbtt_GetFontOffsetForIndex(data.data(), 0);
    if (offset < 0 || stbtt_InitFont(&face->info, data.data(), offset) == 0) {
        problem = "the pictures' font " + path + " cannot be read (Debian: fonts-dejavu-core)";
        return;
    }
    int gap = 0;
    stbtt_GetFontVMetrics(&face->info, &face->ascent, &face->descent, &gap);
}

SlideFont::~SlideFont() = default;

float SlideFont::width(const std::string& utf8, float size) const {
    if (!problem.empty()) {
        return 0.0f;
    }
    const float scale = stbtt_ScaleForMappingEmToPixels(&face->info, size);
    int units = 0;
    for (const unsigned point : codePoints(utf8)) {
        int advance = 0, bearing = 0;
        stbtt_GetCodepointHMetrics(&face->info, static_cast<int>(point), &advance, &bearing);
        units += advance;
    }
    return static_cast<float>(units) * scale;
}

float SlideFont::ascent(float size) const {
    return problem.empty() ? static_cast<float>(face->ascent) *
                                 stbtt_ScaleForMappingEmToPixels(&face->info, size)
                           : 0.0f;
}

float SlideFont::descent(float size) const {
    return problem.empty() ? -static_cast<float>(face->descent) *
                                 stbtt_ScaleForMappingEmToPixels(&face->info, size)
                           : 0.0f;
}

void SlideFont::draw(RgbImage& image, float x, float y, const std::string& utf8, float size,
                     const unsigned char colour[3], float opacity) const {
    if (!problem.empty()) {
        return;
    }
    const float scale = stbtt_ScaleForMappingEmToPixels(&face->info, size);
    float pen = x;
    for (const unsigned point : codePoints(utf8)) {
        const int glyph = static_cast<int>(point);
        int advance = 0, bearing = 0;
        stbtt_GetCodepointHMetrics(&face->info, glyph, &advance, &bearing);
        // Each glyph at its own subpixel offset, as a vector renderer places it.
        const float left = std::floor(pen);
        const float shift = pen - left;
        const float base = std::floor(y);
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        stbtt_GetCodepointBitmapBoxSubpixel(&face->info, glyph, scale, scale, shift, y - base, &x0,
                                            &y0, &x1, &y1);
        const int w = x1 - x0;
        const int h = y1 - y0;
        if (w > 0 && h > 0) {
            std::vector<unsigned char> coverage(static_cast<std::size_t>(w) *
                                                static_cast<std::size_t>(h));
            stbtt_MakeCodepointBitmapSubpixel(&face->info, coverage.data(), w, h, w, scale, scale,
                                              shift, y - base, glyph);
            for (int row = 0; row < h; ++row) {
                for (int column = 0; column < w; ++column) {
                    const unsigned char cover =
                        coverage[static_cast<std::size_t>(row) * static_cast<std::size_t>(w) +
                                 static_cast<std::size_t>(column)];
                    image.blend(static_cast<int>(left) + x0 + column,
                                static_cast<int>(base) + y0 + row, colour,
                                opacity * static_cast<float>(cover) / 255.0f);
                }
            }
        }
        pen += static_cast<float>(advance) * scale;
    }
}

} // namespace tessel
