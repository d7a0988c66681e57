/*
 * Fits a reported scale into the drawable range and words a warning if it had to change: 0.3 gives
 * 0.5 and a line, 1.5 passes silently.
 */
#include "platform/ContentScale.h"

#include <cmath>
#include <cstdio>

namespace tessel {

ContentScale ContentScale::from(float reported) {
    ContentScale chosen;
    // NaN fails both range comparisons below, so without this test it would be taken as it is.
    if (!std::isfinite(reported) || reported <= 0.0f) {
        chosen.scale = 1.0f;
    } else if (reported < least) {
        chosen.scale = least;
    } else if (reported > most) {
        chosen.scale = most;
    } else {
        chosen.scale = reported;
        return chosen;
    }
    char text[160];
    std::snprintf(text, sizeof text,
                  "the screen's content scale %g (Xft.dpi / 96) is not one from %g to %g; "
                  "drawing at %g",
                  static_cast<double>(reported), static_cast<double>(least),
                  static_cast<double>(most), static_cast<double>(chosen.scale));
    chosen.warning = text;
    return chosen;
}

} // namespace tessel
