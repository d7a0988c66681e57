// Draws the program's icon, four threads whose bands all end on one red bank, as SVG and as PNG
// at the sizes given: drawIcon OUTPUT_FOLDER SIZE...
// Both come from one list of shapes in a 256 x 256 space, so they cannot drift apart.

#include <stb_image_write.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Point {
    double x, y;
};

// Channels run from 0 to 255 and alpha from 0 to 1, the ranges the SVG attributes and the PNG
// blending both expect.
struct Colour {
    int r, g, b;
    double alpha;
};

// A filled convex or concave polygon, corners in order.
struct Shape {
    std::vector<Point> corners;
    Colour colour;
};

std::vector<Point> box(double x, double y, double w, double h) {
    return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
}

// The order of the list is the paint order in both outputs: the background first, then the bands,
// then the thread and bank boxes.
std::vector<Shape> iconShapes() {
    const Colour background{38, 38, 38, 1.0};
    const Colour thread{77, 107, 107, 1.0};
    const Colour idleBank{24, 24, 24, 1.0};
    const Colour conflictBank{201, 3, 0, 1.0};
    const Colour band{230, 90, 40, 0.75};
    std::vector<Shape> shapes;
    shapes.push_back({box(0, 0, 256, 256), background});
    // Rows start at y = 28, 84, 140 and 196, so the last box ends at 232 and the margin of 28 is
    // the same above and below.
    const double top = 28, pitch = 56, height = 36;
    for (int i = 0; i < 4; ++i) {
        const double y = top + pitch * i;
        // A band from thread i's right edge to bank 0's left edge, narrowing as it goes.
        const double from = y + height / 2;
        // This does not depend on i, so the bands converge on the first bank. For i = 3 the band
        // runs from y 207..221 at x = 76 to 43..49 at x = 180.
        const double to = top + height / 2;
        shapes.push_back({{{76, from - 7}, {180, to - 3}, {180, to + 3}, {76, from + 7}}, band});
    }
    for (int i = 0; i < 4; ++i) {
        const double y = top + pitch * i;
        shapes.push_back({box(16, y, 60, height), thread});
        shapes.push_back({box(180, y, 60, height), i == 0 ? conflictBank : idleBank});
    }
    return shapes;
}

// Even-odd test: a ray towards larger x flips the result at each edge it crosses. j trails i by
// one and starts at the last corner, which closes the polygon.
bool inside(const std::vector<Point>& polygon, double x, double y) {
    bool in = false;
    for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const Point& a = polygon[i];
        const Point& b = polygon[j];
        // The first condition holds only when the edge's ends lie on different sides of y, so b.y
        // - a.y cannot be zero in the division. Its strict comparison also counts a corner shared
        // by two edges consistently.
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) {
            in = !in;
        }
    }
    return in;
}

// Four by four samples a pixel, shapes blended over each other in order.
bool writePng(const std::vector<Shape>& shapes, int size, const std::string& path) {
    constexpr int samples = 4;
    std::vector<unsigned char> rgba(static_cast<std::size_t>(size) * size * 4);
    // Icon units per pixel. At size 16 this is 16, and the first pixel's samples fall at 2, 6, 10
    // and 14.
    const double scale = 256.0 / size;
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            std::array<double, 3> sum{};
            for (int sy = 0; sy < samples; ++sy) {
                for (int sx = 0; sx < samples; ++sx) {
                    const double x = (px + (sx + 0.5) / samples) * scale;
                    const double y = (py + (sy + 0.5) / samples) * scale;
                    std::array<double, 3> c{};
                    for (const Shape& shape : shapes) {
                        if (inside(shape.corners, x, y)) {
                            const double a = shape.colour.alpha;
                            // Source-over blending: a band over the background gives red 38 * 0.25
                            // + 230 * 0.75 = 182, and a second band over that gives 218.
                            // Reordering the shapes would change the result.
                            c[0] = c[0] * (1 - a) + shape.colour.r * a;
                            c[1] = c[1] * (1 - a) + shape.colour.g * a;
                            c[2] = c[2] * (1 - a) + shape.colour.b * a;
                        }
                    }
                    for (int k = 0; k < 3; ++k) {
                        sum[static_cast<std::size_t>(k)] += c[static_cast<std::size_t>(k)];
                    }
                }
            }
            unsigned char* out = &rgba[(static_cast<std::size_t>(py) * size + px) * 4];
            for (int k = 0; k < 3; ++k) {
                out[k] = static_cast<unsigned char>(
                    std::lround(sum[static_cast<std::size_t>(k)] / (samples * samples)));
            }
            // The opaque background covers the whole square, so each pixel is written fully
            // opaque.
            out[3] = 255;
        }
    }
    return stbi_write_png(path.c_str(), size, size, 4, rgba.data(), size * 4) != 0;
}

bool writeSvg(const std::vector<Shape>& shapes, const std::string& path) {
    std::ofstream svg(path);
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" "
           "viewBox=\"0 0 256 256\">\n";
    for (const Shape& shape : shapes) {
        svg << "  <polygon points=\"";
        for (std::size_t i = 0; i < shape.corners.size(); ++i) {
            svg << (i == 0 ? "" : " ") << shape.corners[i].x << "," << shape.corners[i].y;
        }
        svg << "\" fill=\"rgb(" << shape.colour.r << "," << shape.colour.g << "," << shape.colour.b
            << ")\"";
        if (shape.colour.alpha < 1.0) {
            svg << " fill-opacity=\"" << shape.colour.alpha << "\"";
        }
        svg << "/>\n";
    }
    svg << "</svg>\n";
    // A failed open or write leaves the stream in a failed state and later output does nothing, so
    // this one check after the flush covers them all.
    return static_cast<bool>(svg.flush());
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER SIZE...\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const std::vector<Shape> shapes = iconShapes();
    // The output folder must already exist, since opening the stream does not create it.
    if (!writeSvg(shapes, folder + "/bank-conflicts.svg")) {
        std::fprintf(stderr, "could not write %s/bank-conflicts.svg\n", folder.c_str());
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        const int size = std::stoi(argv[i]);
        const std::string path = folder + "/bank-conflicts-" + std::to_string(size) + ".png";
        // The range is tested before the call, so writePng never divides by zero or sizes its
        // buffer from a negative number. Files written for earlier sizes stay when a later one
        // fails.
        if (size < 16 || size > 1024 || !writePng(shapes, size, path)) {
            std::fprintf(stderr, "could not write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
