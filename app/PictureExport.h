#pragma once

#include "files/PictureSvg.h"
#include "gui/Color.h"
#include "gui/ConflictPicture.h"
#include "platform/SizeSource.h"

#include <string>
#include <vector>

namespace tessel {

// The GUI's text as it is drawn, in pixels.
struct TextMetrics {
    float fontSize = 13.0f;
    // One glyph of the monospaced font.
    float glyphWidth = 7.0f;
    float lineHeight = 17.0f;
    // Between a GUI window's edge and what it holds.
    float padding = 2.0f;
};

// The picture as the window draws it, from its area's top-left corner: bands, boxes with their
// labels, the caption wrapped to its strip and the answer below it, the legend, on the
// background in the text colour.
PictureScene pictureScene(const ConflictPicture& picture, const SizeSource& size,
                          const Rgba& background, const Rgba& text, const TextMetrics& metrics,
                          const std::string& answer = {});

// Two scenes as one, the right one `offset` pixels right of the left one's edge.
PictureScene sideBySide(PictureScene left, const PictureScene& right, float offset);

// The words of text in lines of at most `columns` glyphs; a word longer than a line stands
// alone on its line.
std::vector<std::string> wrappedLines(const std::string& text, std::size_t columns);

// Columns [left, left + width) of rows of RGB pixels `rowWidth` wide, clipped to the rows.
std::vector<unsigned char> croppedColumns(const std::vector<unsigned char>& rgb, int rowWidth,
                                          int left, int width);

} // namespace tessel
