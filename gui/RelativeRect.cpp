#include "gui/RelativeRect.h"

namespace tessel {

RelativeRect::RelativeRect(const SizeSource& size, float fracLeft, float fracBottom,
                           float fracRight, float fracTop)
    : fracLeft(fracLeft), fracBottom(fracBottom), fracRight(fracRight), fracTop(fracTop) {
    update(size);
}

void RelativeRect::update(const SizeSource& size) {
    const auto w = static_cast<float>(size.width());
    const auto h = static_cast<float>(size.height());
    left = static_cast<std::int32_t>(w * fracLeft);
    bottom = static_cast<std::int32_t>(h * fracBottom);
    right = static_cast<std::int32_t>(w * fracRight);
    top = static_cast<std::int32_t>(h * fracTop);
}

} // namespace tessel
