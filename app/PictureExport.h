#pragma once

#include "experiments/Choices.h"
#include "files/PictureSvg.h"
#include "files/SlideFont.h"
#include "gui/Color.h"
#include "gui/ConflictPicture.h"
#include "platform/SizeSource.h"

#include <functional>
#include <string>
#include <vector>

namespace tessel {

// The GUI's text as it is drawn, in window pixels.
struct TextMetrics {
    float fontSize = 13.0f;
    // Between a GUI window's edge and what it holds.
    float padding = 2.0f;
};

// What a slide says beside the picture: a title naming what is pictured, and the answer line
// below the caption (empty: none).
struct SlideText {
    std::string title;
    std::string answer;
};

// The picture laid out for a slide, `scale` times the usual density (96 dpi), whatever the
// window's: the picture as it stands alone (a comparison's half as wide as a single picture),
// every label in the slide font at the window's text size times the scale, shrunk to fit its
// box where it would not, never cut; the title, the caption and the answer wrapped to the
// caption's width by the font's own measure, the picture moved down where they need the room;
// the legend's heading wrapped to its column; cropped to what it holds with an even margin.
PictureScene slideScene(const ConflictPicture& picture, const SizeSource& size,
                        const Rgba& background, const Rgba& text, const TextMetrics& metrics,
                        const SlideFont& font, float scale, const SlideText& words);

// Two scenes as one, the right one `offset` pixels right of the left one's edge, as tall as
// the taller.
PictureScene sideBySide(PictureScene left, const PictureScene& right, float offset);

// The words of text in lines no wider than `width` by the measure; a word wider than a line
// stands alone on its line.
std::vector<std::string> wrappedLines(const std::string& text, float width,
                                      const std::function<float(const std::string&)>& measure);

// What a picture of the choices shows, for its title: "N-body, stride 2", "x * 33 + y,
// 32-bit store", with the bank count.
std::string pictureTitle(const Choices& choices);

} // namespace tessel
