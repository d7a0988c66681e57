#include "files/SlideFont.h"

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
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned lead = byte(i);
        const int extra = lead >= 0xf0 && lead < 0xf8   ? 3
                          : lead >= 0xe0 && lead < 0xf0 ? 2
                          : lead >= 0xc0 && lead < 0xe0 ? 1
                                                        : 0;
        bool valid = extra > 0;
        unsigned point = lead & (0x3fu >> extra);
        for (int k = 1; valid && k <= extra; ++k) {
            const std::size_t at = i + static_cast<std::size_t>(k);
            valid = at < utf8.size() && (byte(at) & 0xc0u) == 0x80u;
            point = (point << 6) | (valid ? byte(at) & 0x3fu : 0u);
        }
        if (extra > 0 && valid) {
            points.push_back(point);
            i += static_cast<std::size_t>(extra) + 1;
        } else {
            points.push_back(lead);
            ++i;
        }
    }
    return points;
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
                const int py = static_cast<int>(base) + y0 + row;
                if (py < 0 || py >= image.height) {
                    continue;
                }
                for (int column = 0; column < w; ++column) {
                    const int px = static_cast<int>(left) + x0 + column;
                    if (px < 0 || px >= image.width) {
                        continue;
                    }
                    const float a =
                        opacity *
                        static_cast<float>(coverage[static_cast<std::size_t>(row * w + column)]) /
                        255.0f;
                    unsigned char* p = &image.pixels[(static_cast<std::size_t>(py) *
                                                          static_cast<std::size_t>(image.width) +
                                                      static_cast<std::size_t>(px)) *
                                                     3];
                    for (int c = 0; c < 3; ++c) {
                        p[c] = static_cast<unsigned char>(
                            std::lround(static_cast<float>(p[c]) * (1.0f - a) +
                                        static_cast<float>(colour[c]) * a));
                    }
                }
            }
        }
        pen += static_cast<float>(advance) * scale;
    }
}

} // namespace tessel
