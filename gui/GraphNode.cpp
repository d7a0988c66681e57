#include "gui/GraphNode.h"

#include "gui/Gui.h"
#include "gui/NodeGraph.h"

#include <imgui.h>

#include <algorithm>

namespace tessel {
namespace {

Rgba brighten(Rgba c, float amount) {
    return {c.r + amount, c.g + amount, c.b + amount, c.a};
}

ImVec4 toImVec4(const Rgba& c) {
    return ImVec4(c.r, c.g, c.b, c.a);
}

} // namespace

GraphNode::GraphNode(std::string label, std::string id, Rgba color, const RelativeRect& rect,
                     const SizeSource& size, std::int32_t index, float heightFraction,
                     float widthFraction)
    : text(label), plain(std::move(label)), name(std::move(id)), area(rect), nodeIndex(index),
      heightFraction(heightFraction), widthFraction(widthFraction) {
    setColor(color);
    updateButtonSize(size);
}

void GraphNode::setColor(Rgba color) {
    baseColor = color;
    hovered = brighten(color, 0.1f);
    active = brighten(color, 0.2f);
}

void GraphNode::updateButtonSize(const SizeSource& size) {
    buttonW = static_cast<float>(size.width()) * (widthFraction - 0.003f);
    const auto h = static_cast<float>(size.height());
    // Compact rows are too low for the usual margin: the button fills the window but for its
    // padding, two pixels each side at the usual density.
    buttonH = heightFraction < nodeHeight ? h * heightFraction - 4.0f * size.scale()
                                          : h * (heightFraction - 0.006f);
}

void GraphNode::draw(int windowFlags) const {
    // A faint box: its panel, its button and its text.
    constexpr float dimmedAlpha = 0.3f;
    if (dimmed) {
        ImGui::PushStyleVar(ImGuiStyleVar_Alpha, dimmedAlpha);
    }
    ImGui::Begin(name.c_str(), nullptr, windowFlags);
    // Chosen for the fill, whatever the theme's text colour.
    const float grey = darkText ? 0.0f : 1.0f;
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(grey, grey, grey, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_Button, toImVec4(baseColor));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, toImVec4(hovered));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, toImVec4(active));
    // Compact rows leave no room for the frame's vertical padding around the label.
    const bool compact = heightFraction < nodeHeight;
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    if (compact) {
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(padding.x, 0.0f));
    }
    // A label too large for its box (32 rows on a dense screen, numbers in a narrow box) is
    // drawn smaller until it fits, rather than clipped.
    ImGui::SetWindowFontScale(1.0f);
    const ImVec2 label = ImGui::CalcTextSize(text.c_str());
    const float roomX = buttonW - 2.0f * padding.x;
    const float roomY = compact ? buttonH : buttonH - 2.0f * padding.y;
    float fit = 1.0f;
    if (label.x > roomX && label.x > 0.0f) {
        fit = std::min(fit, roomX / label.x);
    }
    if (label.y > roomY && label.y > 0.0f) {
        fit = std::min(fit, roomY / label.y);
    }
    constexpr float smallestFit = 0.4f;
    ImGui::SetWindowFontScale(std::max(fit, smallestFit));
    // The label may change with the numbers shown; the button's identity does not.
    ImGui::Button((text + "###node").c_str(), ImVec2(buttonW, buttonH));
    if (!tip.empty() && ImGui::IsItemHovered()) {
        Gui::showTooltip(tip);
    }
    if (compact) {
        ImGui::PopStyleVar();
    }
    ImGui::PopStyleColor(4);
    ImGui::End();
    if (dimmed) {
        ImGui::PopStyleVar();
    }
}

} // namespace tessel
