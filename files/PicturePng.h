#pragma once

#include "files/PictureSvg.h"
#include "files/SlideFont.h"

namespace tessel {

// The scene drawn into pixels as its SVG draws it: the background, the bands (blended along
// their length from the thread's colour to the bank's) beneath the boxes, the text in the font
// the SVG names, every edge anti-aliased.
RgbImage pictureImage(const PictureScene& scene, const SlideFont& font);

} // namespace tessel
