#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tessel {

// An RGB image, rows from the top, three bytes a pixel.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;

    RgbImage() = default;
    RgbImage(int width, int height) : width(width), height(height) {
        pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 0);
    }
    // The pixel moved towards the colour by alpha (0 to 1); outside the image, nothing.
    void blend(int x, int y, const unsigned char colour[3], float alpha);
};

// The font the exported pictures are written in, read from its TrueType file: the PNG is drawn
// with it and the SVG names it, so that text measured here fits its box in both.
class SlideFont {
public:
    // The family the SVG names, and the file that holds it on Debian (fonts-dejavu-core).
    static constexpr const char* family = "DejaVu Sans Mono";
    static constexpr const char* defaultPath =
        "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

    // Reads the font; error() says why it cannot be used.
    explicit SlideFont(const std::string& path = defaultPath);
    ~SlideFont();
    SlideFont(const SlideFont&) = delete;
    SlideFont& operator=(const SlideFont&) = delete;

    const std::string& error() const { return problem; }
    // In pixels at a font size (the em, as SVG's font-size counts it).
    float width(const std::string& utf8, float size) const;
    float ascent(float size) const;
    float descent(float size) const;
    // The text's glyphs blended onto the image in the colour, the baseline at y.
    void draw(RgbImage& image, float x, float y, const std::string& utf8, float size,
              const unsigned char colour[3], float opacity = 1.0f) const;

private:
    struct Face;
    std::vector<unsigned char> data;
    std::unique_ptr<Face> face;
    std::string problem;
};

// The code points of a UTF-8 text; a byte that starts no valid sequence stands for itself.
std::vector<unsigned> codePoints(const std::string& utf8);

} // namespace tessel
