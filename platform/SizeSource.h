#pragma once

#include <cstdint>

namespace tessel {

// The client size that layout code is computed from. The Window is the real one; tests use a
// fixed size so geometry can be checked without a display.
class SizeSource {
public:
    virtual ~SizeSource() = default;
    virtual std::uint64_t width() const = 0;
    virtual std::uint64_t height() const = 0;
    // Pixels to a pixel of the usual density (96 dpi): the content scale, 1 unless a screen says
    // otherwise.
    virtual float scale() const { return 1.0f; }
};

struct FixedSize final : SizeSource {
    FixedSize(std::uint64_t w, std::uint64_t h) : w(w), h(h) {}
    std::uint64_t width() const override { return w; }
    std::uint64_t height() const override { return h; }
    std::uint64_t w;
    std::uint64_t h;
};

} // namespace tessel
