#pragma once

#include "platform/SizeSource.h"

#include <cstdint>

namespace tessel {

// A rectangle held as fractions of the client area, y up from the bottom edge, and as pixels
// recomputed from the client size on demand. Each edge is truncated on its own, so rectangles
// of equal fractional height can differ by a pixel.
class RelativeRect {
public:
    RelativeRect(const SizeSource& size, float fracLeft, float fracBottom, float fracRight,
                 float fracTop);
    void update(const SizeSource& size);

    std::int32_t x() const { return left; }
    std::int32_t y() const { return bottom; }
    std::int32_t width() const { return right - left; }
    std::int32_t height() const { return top - bottom; }

private:
    std::int32_t left = 0;
    std::int32_t bottom = 0;
    std::int32_t right = 0;
    std::int32_t top = 0;
    float fracLeft;
    float fracBottom;
    float fracRight;
    float fracTop;
};

} // namespace tessel
