#pragma once

#include "gui/PictureFrame.h"
#include "platform/SizeSource.h"

#include <string>

namespace tessel {

// Short messages (an export's result, a corrected size) where the eye is: in the free strip
// above the picture, below the caption, for a few seconds.
class MessageStrip {
public:
    static constexpr double shownSeconds = 5.0;

    // Shows the text from `now` on, in the GUI's seconds; an error in red.
    void post(std::string message, bool error, double now);
    // Draws the message while it is shown, as a GUI window of its own.
    // Over the picture in the frame given, below its caption, and no higher than lowestTop
    // pixels from the client area's top.
    void draw(const SizeSource& size, int windowFlags, double now, const PictureFrame& frame = {},
              float lowestTop = 0.0f) const;
    // Seconds until the message goes; negative when none is shown.
    double secondsLeft(double now) const;
    const std::string& text() const { return shown; }

private:
    std::string shown;
    bool isError = false;
    double postedAt = 0.0;
};

} // namespace tessel
