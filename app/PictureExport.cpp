#include "app/PictureExport.h"

#include "experiments/IndexExpression.h"
#include "experiments/RequestModel.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

namespace tessel {
namespace {

PictureScene::Colour sceneColour(const Rgba& c) {
    return {c.r, c.g, c.b};
}

// Window pixels (y up from the client area's bottom, x in the picture's frame) to slide pixels
// (y down, x as the picture would stand alone in the default frame).
struct Placement {
    float windowWidth;
    float windowHeight;
    PictureFrame frame;
    float k;

    float x(float windowX) const {
        return (windowX - frame.offset * windowWidth) / frame.scale * k;
    }
    float width(float windowWidth) const { return windowWidth / frame.scale * k; }
    float y(float windowY) const { return (windowHeight - windowY) * k; }
    float top(const RelativeRect& r) const {
        return (windowHeight - static_cast<float>(r.y()) - static_cast<float>(r.height())) * k;
    }
};

struct Bounds {
    float left = 1e30f;
    float top = 1e30f;
    float right = -1e30f;
    float bottom = -1e30f;

    void add(float x0, float y0, float x1, float y1) {
        left = std::min(left, x0);
        top = std::min(top, y0);
        right = std::max(right, x1);
        bottom = std::max(bottom, y1);
    }
};

void moveBox(PictureScene::Box& box, float dx, float dy) {
    box.x += dx;
    box.y += dy;
    box.labelX += dx;
    box.labelY += dy;
}

void moveScene(PictureScene& scene, float dx, float dy) {
    for (PictureScene::Band& band : scene.bands) {
        for (PictureScene::Point& corner : band.corners) {
            corner.x += dx;
            corner.y += dy;
        }
    }
    for (PictureScene::Box& box : scene.boxes) {
        moveBox(box, dx, dy);
    }
    for (PictureScene::LegendItem& item : scene.legend) {
        moveBox(item.swatch, dx, dy);
        item.name.x += dx;
        item.name.y += dy;
    }
    for (PictureScene::Line& line : scene.lines) {
        line.x += dx;
        line.y += dy;
    }
}

// `size`, or smaller where the text would be wider than `width`.
float shrunkToWidth(const SlideFont& font, const std::string& text, float size, float width) {
    const float natural = font.width(text, size);
    return natural > width ? size * width / natural : size;
}

// The label's size, shrunk from `size` until it fits the box with a little room each side, and
// its baseline's start, centred.
void fitLabel(PictureScene::Box& box, const SlideFont& font, float size, float room) {
    const float available = std::max(box.width - 2.0f * room, 1.0f);
    const float fitted =
        std::min(shrunkToWidth(font, box.label, size, available), box.height * 0.8f);
    box.fontSize = fitted;
    box.labelX = box.x + (box.width - font.width(box.label, fitted)) / 2.0f;
    box.labelY = box.y + box.height / 2.0f + (font.ascent(fitted) - font.descent(fitted)) / 2.0f;
}

} // namespace

std::vector<std::string> wrappedLines(const std::string& text, float width,
                                      const std::function<float(const std::string&)>& measure) {
    std::vector<std::string> lines;
    std::istringstream words(text);
    std::string word;
    std::string line;
    while (words >> word) {
        const std::string longer = line.empty() ? word : line + " " + word;
        if (!line.empty() && measure(longer) > width) {
            lines.push_back(line);
            line = word;
        } else {
            line = longer;
        }
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

PictureScene sideBySide(PictureScene left, const PictureScene& right, float offset) {
    PictureScene moved = right;
    moveScene(moved, offset, 0.0f);
    left.width = static_cast<int>(std::ceil(offset)) + right.width;
    left.height = std::max(left.height, right.height);
    left.bands.insert(left.bands.end(), moved.bands.begin(), moved.bands.end());
    left.boxes.insert(left.boxes.end(), moved.boxes.begin(), moved.boxes.end());
    left.lines.insert(left.lines.end(), moved.lines.begin(), moved.lines.end());
    left.legend.insert(left.legend.end(), moved.legend.begin(), moved.legend.end());
    return left;
}

PictureScene slideScene(const ConflictPicture& picture, const SizeSource& size,
                        const Rgba& background, const Rgba& text, const TextMetrics& metrics,
                        const SlideFont& font, float scale, const SlideText& words) {
    const Placement at{static_cast<float>(size.width()), static_cast<float>(size.height()),
                       picture.frame(), scale / std::max(size.scale(), 0.01f)};
    PictureScene scene;
    scene.fontSize = metrics.fontSize * at.k;
    scene.background = sceneColour(background);
    scene.text = sceneColour(text);
    const float fontSize = scene.fontSize;
    const float lineHeight = std::round(fontSize * 1.3f);
    const float room = 2.0f * scale;

    // The boxes first: the bands run between them.
    std::map<const GraphNode*, std::size_t> boxOf;
    for (const auto* column : {&picture.graph().threads(), &picture.graph().banks()}) {
        for (const GraphNode& node : *column) {
            PictureScene::Box box;
            // The button inside its panel's padding, which the frame does not scale.
            const auto panelWidth = static_cast<float>(node.rect().width());
            box.x = at.x(static_cast<float>(node.rect().x())) + metrics.padding * at.k;
            box.y = at.top(node.rect()) + metrics.padding * at.k;
            box.width = at.width(panelWidth) - (panelWidth - node.buttonWidth()) * at.k;
            box.height = node.buttonHeight() * at.k;
            box.fill = sceneColour(node.color());
            const float grey = node.hasDarkText() ? 0.0f : 1.0f;
            box.text = {grey, grey, grey};
            box.opacity = node.isDimmed() ? 0.3f : 1.0f;
            box.label = node.label();
            fitLabel(box, font, fontSize, room);
            boxOf[&node] = scene.boxes.size();
            scene.boxes.push_back(box);
        }
    }
    for (const EdgeMesh& mesh : picture.graph().edges()) {
        const auto& c = mesh.corners();
        const auto from = boxOf.find(&mesh.from());
        const auto to = boxOf.find(&mesh.to());
        if (from == boxOf.end() || to == boxOf.end()) {
            continue;
        }
        // From the thread box's right edge to the bank box's left one, at the heights the window
        // gives them.
        const float threadEnd = scene.boxes[from->second].x + scene.boxes[from->second].width;
        const float bankEnd = scene.boxes[to->second].x;
        PictureScene::Band band;
        band.corners = {{{threadEnd, at.y(c[0].y)},
                         {bankEnd, at.y(c[2].y)},
                         {bankEnd, at.y(c[3].y)},
                         {threadEnd, at.y(c[1].y)}}};
        band.from = sceneColour(mesh.from().color());
        band.to = sceneColour(mesh.to().color());
        scene.bands.push_back(band);
    }

    const RelativeRect legendArea = picture.legendArea(size);
    const float legendLeft = at.x(static_cast<float>(legendArea.x()) + metrics.padding);
    const float legendWidth =
        std::max(at.width(static_cast<float>(legendArea.width())) - 2.0f * room, fontSize * 8.0f);
    float legendTop = at.top(legendArea) + metrics.padding * at.k;
    const auto measure = [&](const std::string& line) { return font.width(line, fontSize); };
    for (const std::string& line : wrappedLines(picture.legendHeading(), legendWidth, measure)) {
        scene.lines.push_back({legendLeft, legendTop + font.ascent(fontSize), line, fontSize});
        legendTop += lineHeight;
    }
    const float swatch = fontSize;
    const float gap = font.width(" ", fontSize);
    for (const LegendEntry& entry : picture.legend()) {
        PictureScene::LegendItem item;
        item.swatch.x = legendLeft;
        item.swatch.y = legendTop + (lineHeight - swatch) / 2.0f - fontSize * 0.15f;
        item.swatch.width = swatch;
        item.swatch.height = swatch;
        item.swatch.fill = sceneColour(entry.colour);
        const float nameWidth = std::max(legendWidth - swatch - gap, 1.0f);
        const float nameSize = shrunkToWidth(font, entry.label, fontSize, nameWidth);
        item.name = {legendLeft + swatch + gap, legendTop + font.ascent(fontSize), entry.label,
                     nameSize};
        scene.legend.push_back(item);
        legendTop += lineHeight;
    }

    // The title, the caption and the answer above the picture, each wrapped to its strip.
    const RelativeRect caption = picture.captionArea(size);
    const float captionLeft = at.x(static_cast<float>(caption.x()) + metrics.padding);
    const float captionWidth = at.width(static_cast<float>(caption.width())) - 2.0f * room;
    float y = at.top(caption) + metrics.padding * at.k + font.ascent(fontSize);
    std::vector<PictureScene::Line> captionLines;
    for (const std::string& paragraph : {words.title, picture.caption(), words.answer}) {
        for (const std::string& line : wrappedLines(paragraph, captionWidth, measure)) {
            captionLines.push_back({captionLeft, y, line, fontSize});
            y += lineHeight;
        }
    }
    // Where the text needs more room than the window's strip, the picture moves down.
    float pictureTop = 1e30f;
    for (const PictureScene::Box& box : scene.boxes) {
        pictureTop = std::min(pictureTop, box.y);
    }
    for (const PictureScene::LegendItem& item : scene.legend) {
        pictureTop = std::min(pictureTop, item.swatch.y);
    }
    const float textBottom = y - lineHeight + font.descent(fontSize) + lineHeight * 0.5f;
    if (!scene.boxes.empty() && textBottom > pictureTop) {
        moveScene(scene, 0.0f, textBottom - pictureTop);
    }
    scene.lines.insert(scene.lines.begin(), captionLines.begin(), captionLines.end());

    // Cropped to what it holds, with an even margin.
    Bounds bounds;
    for (const PictureScene::Box& box : scene.boxes) {
        bounds.add(box.x, box.y, box.x + box.width, box.y + box.height);
    }
    for (const PictureScene::Band& band : scene.bands) {
        for (const PictureScene::Point& p : band.corners) {
            bounds.add(p.x, p.y, p.x, p.y);
        }
    }
    const auto addLine = [&](const PictureScene::Line& line) {
        const float s = line.fontSize > 0.0f ? line.fontSize : fontSize;
        bounds.add(line.x, line.y - font.ascent(s), line.x + font.width(line.text, s),
                   line.y + font.descent(s));
    };
    for (const PictureScene::Line& line : scene.lines) {
        addLine(line);
    }
    for (const PictureScene::LegendItem& item : scene.legend) {
        bounds.add(item.swatch.x, item.swatch.y, item.swatch.x + item.swatch.width,
                   item.swatch.y + item.swatch.height);
        addLine(item.name);
    }
    const float margin = std::round(12.0f * scale);
    if (bounds.right < bounds.left) {
        bounds = {0.0f, 0.0f, 0.0f, 0.0f};
    }
    moveScene(scene, margin - bounds.left, margin - bounds.top);
    scene.width = static_cast<int>(std::ceil(bounds.right - bounds.left + 2.0f * margin));
    scene.height = static_cast<int>(std::ceil(bounds.bottom - bounds.top + 2.0f * margin));
    return scene;
}

std::string pictureTitle(const Choices& c) {
    std::string title;
    const std::string base = c.baseIndex != 0 ? ", base " + std::to_string(c.baseIndex) : "";
    const std::string stride = ", stride " + std::to_string(c.stride);
    switch (c.kernel) {
    case Kernel::ReduceLinear:
        title = "reduction, linear addressing";
        break;
    case Kernel::ReduceConsecutive:
        title = "reduction, two consecutive elements";
        break;
    case Kernel::NBodyBroadcast:
        title = "N-body, broadcast";
        break;
    case Kernel::NBodyGeneralized:
        title = "N-body" + base + stride;
        break;
    case Kernel::BufferBroadcast:
        title = "N-body from a buffer, broadcast";
        break;
    case Kernel::BufferGeneralized:
        title = "N-body from a buffer" + base + stride;
        break;
    case Kernel::CustomShared:
    case Kernel::CustomBuffer: {
        const IndexExpression::Parse parsed = IndexExpression::parse(c.expression);
        const IndexExpression::Reads reads = parsed.expression
                                                 ? parsed.expression->reads()
                                                 : IndexExpression::Reads{true, true, true};
        title = c.expression + ", " + std::to_string(c.elementBits) + "-bit " +
                accessKindName(c.access);
        if (reads.width) {
            title += ", width " + std::to_string(c.width.value);
        }
        if (reads.base) {
            title += ", base " + std::to_string(c.baseIndex);
        }
        if (reads.stride) {
            title += stride;
        }
        if (c.kernel == Kernel::CustomBuffer) {
            title += ", from a buffer";
        }
        break;
    }
    }
    title += ", " + std::to_string(c.banks) + " banks";
    if (c.wave != 0 && c.wave != c.banks) {
        title += ", " + std::to_string(c.wave) + "-lane wave";
    }
    return title;
}

} // namespace tessel
