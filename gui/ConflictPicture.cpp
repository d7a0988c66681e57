#include "gui/ConflictPicture.h"

#include "experiments/IndexExpression.h"

#include "gui/Gui.h"
#include "gui/NodeGraph.h"
#include "gui/Palette.h"
#include "gui/RelativeRect.h"

#include <imgui.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace tessel {
namespace {

std::string joined(const std::vector<int>& values) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        text += (i == 0 ? "" : ", ") + std::to_string(values[i]);
    }
    return text;
}

// Where a custom index put the thread: its place in the block and the expression's value, and
// the word that value is taken to modulo the shared size.
std::string customIndexLine(const IndexExpression& index, const KernelParameters& p,
                            const std::string& typed, std::uint32_t lane) {
    if (p.width == 0) {
        return "";
    }
    const IndexNames names{lane, static_cast<std::uint32_t>(p.baseIndex),
                           static_cast<std::uint32_t>(p.stride), p.width};
    const IndexExpression::Value v = index.evaluate(names);
    std::string text = "\nx = " + std::to_string(lane % names.width) +
                       ", y = " + std::to_string(lane / names.width) + ": " + typed + " = " +
                       std::to_string(v.value);
    if (v.fault == IndexFault::None && v.value >= p.sharedSize) {
        text += ", modulo the shared size " + std::to_string(p.sharedSize);
    }
    return text;
}

// index: the custom kernels' parsed index, none for the other kernels.
std::string threadTooltip(const KernelAccess& access, const LoadAnalysis& load, int lane,
                          const Pattern& pattern, const std::string& typed,
                          const IndexExpression* index) {
    const std::uint32_t localSize = pattern.parameters.localSize;
    const std::string name = "Thread " + std::to_string(lane);
    if (static_cast<std::uint32_t>(lane) >= localSize) {
        return name + " does not exist: the local size is " + std::to_string(localSize);
    }
    const LaneWord& word = load.laneWords()[static_cast<std::size_t>(lane)];
    std::string text = name + " reads " +
                       (word ? "word " + std::to_string(*word) + " in bank " +
                                   std::to_string(load.bankOfLane(lane))
                             : std::string("nothing in this load"));
    if (index != nullptr) {
        text +=
            customIndexLine(*index, pattern.parameters, typed, static_cast<std::uint32_t>(lane));
    }
    if (access.readsBuffer()) {
        text += "\n(from a storage buffer, which has no banks)";
    }
    return text;
}

// A box's label with its numbers, short enough for a box of 32 rows.
std::string threadNumbers(int lane, const LaneWord& word) {
    return "T" + std::to_string(lane) + ": " + (word ? std::to_string(*word) : std::string("-"));
}

std::string bankNumbers(int bank, int words) {
    return "B" + std::to_string(bank) + ": " +
           (words == 0 ? std::string("idle")
                       : std::to_string(words) + (words == 1 ? " word" : " words"));
}

std::string bankTooltip(const LoadAnalysis& load, int bank) {
    std::string text = "Bank " + std::to_string(bank) + ": ";
    const BankUse& use = load.banks()[static_cast<std::size_t>(bank)];
    if (use.words.empty()) {
        return text + "idle";
    }
    for (std::size_t w = 0; w < use.words.size(); ++w) {
        std::vector<int> readers;
        for (const int lane : use.lanes) {
            if (load.laneWords()[static_cast<std::size_t>(lane)] == use.words[w]) {
                readers.push_back(lane);
            }
        }
        text += (w == 0 ? "" : ", ") + std::string("word ") + std::to_string(use.words[w]) +
                (readers.size() == 1 ? " (thread " : " (threads ") + joined(readers) + ")";
    }
    if (use.words.size() > 1) {
        text += ": " + std::to_string(use.words.size()) + " passes";
    }
    return text;
}

// A band from each thread to the bank of the word it reads in the load shown.
void drawBands(const LoadAnalysis& load, NodeGraph& graph, const SizeSource& size) {
    auto& threads = graph.threads();
    auto& banks = graph.banks();
    auto& meshes = graph.edges();
    meshes.clear();
    meshes.reserve(threads.size());
    for (int lane = 0; lane < static_cast<int>(threads.size()); ++lane) {
        const int bank = load.bankOfLane(lane);
        if (bank >= 0 && bank < static_cast<int>(banks.size())) {
            meshes.emplace_back(threads[static_cast<std::size_t>(lane)],
                                banks[static_cast<std::size_t>(bank)], size);
        }
    }
}

} // namespace

ConflictPicture::ConflictPicture(const SizeSource& size, PictureFrame frame)
    : nodes(size, nodesPerColumn, std::move(frame)) {}

void ConflictPicture::show(const Pattern& pattern, std::shared_ptr<const KernelAccess> shown,
                           const PictureLook& look, const SizeSource& size) {
    model = std::move(shown);
    const int banks = isValidBankCount(pattern.banks) ? pattern.banks : nodesPerColumn;
    if (nodes.rows() != banks) {
        nodes.build(size, banks);
    }
    shownLoad =
        std::min<std::size_t>(look.load, model->loadCount() == 0 ? 0 : model->loadCount() - 1);
    const LoadAnalysis load = model->load(shownLoad);
    text = model->caption(shownLoad);
    const bool custom = kernelInfo(pattern.kernel).inputs == KernelInputs::Expression;
    if (custom) {
        text = look.index + ", width " + std::to_string(pattern.parameters.width) + ": " + text;
    }
    // The picture shows one wave, as many lanes as banks.
    text += "; lanes 0-" + std::to_string(banks - 1) + " of a " + std::to_string(banks) +
            "-lane wave shown";
    drawBands(load, nodes, size);
    palette = look.palette;
    theme = look.theme;
    degreesShown.clear();
    for (GraphNode& bank : nodes.banks()) {
        const int words =
            static_cast<int>(load.banks()[static_cast<std::size_t>(bank.index())].words.size());
        const Rgba colour = degreeColour(words, palette, theme);
        bank.setColor(colour);
        // The classic palette keeps its white labels.
        bank.setDarkText(palette != Palette::Classic && wantsDarkText(colour));
        bank.setTooltip(bankTooltip(load, bank.index()));
        bank.setLabel(look.numbers ? bankNumbers(bank.index(), words) : bank.plainLabel());
        degreesShown.push_back(words);
    }
    // Parsed once for all the tooltips.
    std::optional<IndexExpression> index;
    if (custom) {
        index = IndexExpression::parse(look.index).expression;
    }
    for (GraphNode& thread : nodes.threads()) {
        const bool exists =
            static_cast<std::uint32_t>(thread.index()) < pattern.parameters.localSize;
        thread.setDimmed(!exists);
        thread.setTooltip(threadTooltip(*model, load, thread.index(), pattern, look.index,
                                        index ? &*index : nullptr));
        thread.setLabel(
            look.numbers && exists
                ? threadNumbers(thread.index(),
                                load.laneWords()[static_cast<std::size_t>(thread.index())])
                : thread.plainLabel());
    }
    nodes.updateEdges(size);
    ++version;
}

void ConflictPicture::layout(const SizeSource& size) {
    nodes.layout(size);
}

void ConflictPicture::drawNodes(const SizeSource& size, int windowFlags) const {
    // A panel is as tall as its row, however low the rows of 32 banks are, and a clicked one
    // stays where it is among the others, so no label is covered.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1.0f, 1.0f));
    for (const auto* column : {&nodes.threads(), &nodes.banks()}) {
        for (const GraphNode& node : *column) {
            Gui::placeWindow(size, node.rect());
            node.draw(windowFlags | ImGuiWindowFlags_NoBringToFrontOnFocus);
        }
    }
    ImGui::PopStyleVar();
}

RelativeRect ConflictPicture::area(const SizeSource& size) const {
    const PictureFrame& f = frame();
    return RelativeRect(size, f.x(PictureFrame::spanLeft), 0.0f, f.x(PictureFrame::spanRight),
                        1.0f);
}

RelativeRect ConflictPicture::captionArea(const SizeSource& size) const {
    const PictureFrame& f = frame();
    return RelativeRect(size, f.x(0.3f), topRowY + nodeHeight + 0.01f, f.x(0.99f), 1.0f);
}

RelativeRect ConflictPicture::legendArea(const SizeSource& size) const {
    const PictureFrame& f = frame();
    const float left = 2.0f * threadColumnX + nodeWidth + 0.01f;
    return RelativeRect(size, f.x(left), topRowY - 0.4f, f.x(0.999f), topRowY + nodeHeight);
}

std::vector<LegendEntry> ConflictPicture::legend() const {
    const int banks = model ? model->bankCount() : nodes.rows();
    return legendEntries(palette, banks, degreesShown, theme);
}

float ConflictPicture::drawCaption(const SizeSource& size, int windowFlags,
                                   const std::string& answer) const {
    const PictureFrame& f = frame();
    Gui::placeWindow(size, captionArea(size));
    ImGui::Begin(f.id("##caption").c_str(), nullptr, windowFlags);
    ImGui::TextWrapped("%s", text.c_str());
    // The strip takes no input, so hovering is asked of the text's rectangle itself.
    if (ImGui::IsMouseHoveringRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax())) {
        Gui::showTooltip(
            "A pass: the banks serve one word each per pass; a bank asked for n different "
            "words needs n passes.");
    }
    if (!answer.empty()) {
        ImGui::TextWrapped("%s", answer.c_str());
    }
    const float bottom = ImGui::GetCursorScreenPos().y;
    ImGui::End();
    return bottom;
}

void ConflictPicture::drawLegend(const SizeSource& size, int windowFlags) const {
    const PictureFrame& f = frame();
    Gui::placeWindow(size, legendArea(size));
    ImGui::Begin(f.id("##legend").c_str(), nullptr, windowFlags);
    // Wrapped: on a dense screen the heading is wider than the room right of the banks.
    ImGui::TextWrapped("words a bank serves:");
    const float swatch = ImGui::GetTextLineHeight();
    for (const LegendEntry& entry : legend()) {
        const Rgba& c = entry.colour;
        ImGui::ColorButton(
            ("##legend" + std::to_string(entry.fewest)).c_str(), ImVec4(c.r, c.g, c.b, c.a),
            ImGuiColorEditFlags_NoTooltip | ImGuiColorEditFlags_NoDragDrop, ImVec2(swatch, swatch));
        ImGui::SameLine();
        ImGui::TextUnformatted(entry.label.c_str());
    }
    ImGui::End();
}

} // namespace tessel
