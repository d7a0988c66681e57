#pragma once

#include "gui/Color.h"
#include "gui/RelativeRect.h"
#include "platform/SizeSource.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tessel {

// One box of the picture: a thread or a bank, drawn as a GUI window holding one button.
class GraphNode {
public:
    // heightFraction is the box's height as a fraction of the client height, widthFraction its
    // width as a fraction of the client width; id names its GUI window.
    GraphNode(std::string label, std::string id, Rgba color, const RelativeRect& rect,
              const SizeSource& size, std::int32_t index, float heightFraction,
              float widthFraction);

    // Hovered and active colours are derived by adding 0.1 and 0.2 to R, G and B, unclamped:
    // the GUI saturates when it draws.
    void setColor(Rgba color);
    void updateButtonSize(const SizeSource& size);
    // The text on the box; the window keeps its name.
    void setLabel(std::string label) { text = std::move(label); }
    // Black text, for a light fill.
    void setDarkText(bool dark) { darkText = dark; }
    bool hasDarkText() const { return darkText; }
    // A node that stands for nothing that runs (a thread beyond the local size) is drawn faint.
    void setDimmed(bool dim) { dimmed = dim; }
    bool isDimmed() const { return dimmed; }
    // Shown while the pointer rests on the node; empty shows nothing.
    void setTooltip(std::string text) { tip = std::move(text); }
    const std::string& tooltip() const { return tip; }
    // Draws the node's panel; its result is not used, clicking a node does nothing.
    void draw(int windowFlags) const;

    std::int32_t index() const { return nodeIndex; }
    RelativeRect& rect() { return area; }
    const RelativeRect& rect() const { return area; }
    const Rgba& color() const { return baseColor; }
    const Rgba& hoveredColor() const { return hovered; }
    const Rgba& activeColor() const { return active; }
    const std::string& label() const { return text; }
    const std::string& windowName() const { return name; }
    // The label the node was made with: "Thread 3", "Bank 7".
    const std::string& plainLabel() const { return plain; }
    float buttonWidth() const { return buttonW; }
    float buttonHeight() const { return buttonH; }

private:
    std::string text;
    std::string plain;
    std::string name;
    Rgba baseColor;
    Rgba hovered;
    Rgba active;
    RelativeRect area;
    float buttonW = 0.0f;
    float buttonH = 0.0f;
    std::string tip;
    std::int32_t nodeIndex;
    float heightFraction;
    float widthFraction;
    bool darkText = false;
    bool dimmed = false;
};

} // namespace tessel
