#pragma once

#include <string>

namespace tessel {

// Where a conflict picture stands in the window, and what tells its GUI windows apart from
// another picture's: so that two pictures can stand side by side, or one can be shown apart
// from another, with the same drawing code.
struct PictureFrame {
    // The picture's layout is given in fractions of the client area; a frame maps its
    // horizontal fractions x to offset + scale * x. The default leaves them as they are: the
    // one picture right of the settings window.
    float offset = 0.0f;
    float scale = 1.0f;
    // Appended to every GUI window ID of the picture as "##" + idPrefix; none by default.
    std::string idPrefix;

    // The fractions of the client area the default picture spans, left to right.
    static constexpr float spanLeft = 0.28f;
    static constexpr float spanRight = 1.0f;

    // The frame that fits the default picture's span into [left, right] of the client area.
    static PictureFrame within(float left, float right, std::string idPrefix) {
        const float scale = (right - left) / (spanRight - spanLeft);
        return {left - spanLeft * scale, scale, std::move(idPrefix)};
    }
    float x(float fraction) const { return offset + scale * fraction; }
    float width(float fraction) const { return scale * fraction; }
    std::string id(const std::string& name) const {
        return idPrefix.empty() ? name : name + "##" + idPrefix;
    }
};

} // namespace tessel
