#include "gui/ConflictPicture.h"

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

// What a lane does to its element, as a verb: "reads", "writes", "adds 1 to".
const char* verbOf(AccessKind kind) {
    return kind == AccessKind::Store    ? "writes"
           : kind == AccessKind::Atomic ? "adds 1 to"
                                        : "reads";
}

// "word 12 in bank 12", or for several words "the 128-bit element 3: words 12-15 in banks 12-15"
// (or "the 64-bit access at words 13-14 …" where they do not start an element).
std::string wordsText(const RequestAnalysis& request, int lane) {
    const LaneTouch touch = request.accessOfLane(lane);
    const std::vector<int> banks = request.banksOfLane(lane);
    if (!touch || banks.empty()) {
        return "nothing in this load";
    }
    const auto k = static_cast<std::uint64_t>(touch->words);
    const std::uint64_t first = touch->firstWord;
    if (k == 1) {
        return "word " + std::to_string(first) + " in bank " + std::to_string(banks.front());
    }
    const std::string bits = std::to_string(32 * k) + "-bit ";
    const std::string words = "words " + std::to_string(first) + "-" +
                              std::to_string(first + k - 1) + " in banks " + joined(banks);
    return first % k == 0 ? "the " + bits + "element " + std::to_string(first / k) + ": " + words
                          : "the " + bits + "access at " + words;
}

// lane: in the request shown, whose lane 0 is thread firstThread of the work group.
std::string threadTooltip(const ShownRequest& shown, int lane) {
    const std::uint32_t thread = shown.firstThread + static_cast<std::uint32_t>(lane);
    const std::string name = "Thread " + std::to_string(thread);
    if (thread >= shown.threads) {
        return name + " does not exist: the local size is " + std::to_string(shown.threads);
    }
    std::string text = name + " " + verbOf(shown.request.accessShape().kind) + " " +
                       wordsText(shown.request, lane);
    if (shown.laneNote) {
        text += shown.laneNote(thread);
    }
    return text;
}

// A box's label with its numbers, short enough for a box of 32 rows: the lane's first word.
std::string threadNumbers(std::uint32_t thread, const LaneTouch& touch) {
    return "T" + std::to_string(thread) + ": " +
           (touch ? std::to_string(touch->firstWord) : std::string("-"));
}

std::string bankNumbers(int bank, int count, AccessKind kind) {
    const char* one = kind == AccessKind::Atomic ? " update" : " word";
    const char* many = kind == AccessKind::Atomic ? " updates" : " words";
    return "B" + std::to_string(bank) + ": " +
           (count == 0 ? std::string("idle") : std::to_string(count) + (count == 1 ? one : many));
}

std::string bankTooltip(const RequestAnalysis& request, const BankUse& use, int bank,
                        std::uint32_t firstThread) {
    const AccessShape& shape = request.accessShape();
    std::string text = "Bank " + std::to_string(bank) + ": ";
    if (use.words.empty()) {
        return text + "idle";
    }
    for (std::size_t w = 0; w < use.words.size(); ++w) {
        std::vector<int> lanes;
        for (const int lane : use.lanes) {
            const LaneTouch touch = request.accessOfLane(lane);
            const std::uint64_t word = use.words[w];
            if (touch && word >= touch->firstWord &&
                word < std::uint64_t{touch->firstWord} + static_cast<std::uint64_t>(touch->words)) {
                lanes.push_back(static_cast<int>(firstThread) + lane);
            }
        }
        text += (w == 0 ? "" : ", ") + std::string("word ") + std::to_string(use.words[w]) +
                (lanes.size() == 1 ? " (thread " : " (threads ") + joined(lanes) + ")";
    }
    const int cost = request.cost(use);
    if (shape.kind == AccessKind::Atomic && cost > 1) {
        text += ": " + std::to_string(cost) + " atomic updates, one after another";
    } else if (cost > 1) {
        text += ": " + std::to_string(cost) + " passes";
    }
    return text;
}

// Bands from each thread shown to every bank its element covers.
void drawBands(const RequestAnalysis& request, NodeGraph& graph, const SizeSource& size) {
    auto& threads = graph.threads();
    auto& banks = graph.banks();
    auto& meshes = graph.edges();
    meshes.clear();
    meshes.reserve(threads.size());
    for (GraphNode& thread : threads) {
        for (const int bank : request.banksOfLane(thread.index())) {
            if (bank >= 0 && bank < static_cast<int>(banks.size())) {
                meshes.emplace_back(thread, banks[static_cast<std::size_t>(bank)], size);
            }
        }
    }
}

} // namespace

ConflictPicture::ConflictPicture(const SizeSource& size, PictureFrame frame)
    : nodes(size, nodesPerColumn, std::move(frame)) {}

void ConflictPicture::show(const ShownRequest& shown, const PictureLook& look,
                           const SizeSource& size) {
    const RequestAnalysis& request = shown.request;
    bankCount = request.bankCount() > 0 ? request.bankCount() : nodesPerColumn;
    shownLoad = shown.index;
    const AccessShape& shape = request.accessShape();
    kind = shape.kind;
    const std::size_t phases = request.phases().size();
    shownPhase = std::min<std::size_t>(look.phase, phases == 0 ? 0 : phases - 1);
    // The lanes of the phase shown, each as tall as the words its element covers.
    const int firstLane = phases == 0 ? 0 : request.phases()[shownPhase].firstLane;
    const int lanes =
        std::max(0, std::min(request.lanesPerPhase(), request.laneCount() - firstLane));
    const auto firstThread = static_cast<int>(shown.firstThread);
    const ThreadLayout layout{lanes, shape.wordsPerElement(), firstLane, firstThread};
    if (nodes.rows() != bankCount || nodes.threadLayout() != layout) {
        nodes.build(size, bankCount, layout);
    }
    text = shown.caption;
    const int waveLanes = request.laneCount();
    // Lanes by their threads' numbers, a later wave's too.
    const int from = firstThread + firstLane;
    if (phases > 1) {
        text += "; phase " + std::to_string(shownPhase + 1) + " of " + std::to_string(phases) +
                " shown: lanes " + std::to_string(from) + "-" + std::to_string(from + lanes - 1) +
                " of a " + std::to_string(waveLanes) + "-lane wave";
    } else {
        text += "; lanes " + std::to_string(from) + "-" + std::to_string(from + lanes - 1) +
                " of a " + std::to_string(waveLanes) + "-lane wave shown";
    }
    drawBands(request, nodes, size);
    palette = look.palette;
    theme = look.theme;
    const std::vector<BankUse> uses = request.phaseBanks(shownPhase);
    for (GraphNode& bank : nodes.banks()) {
        const BankUse& use = uses[static_cast<std::size_t>(bank.index())];
        const int count = request.cost(use);
        const Rgba colour = degreeColour(count, palette, theme);
        bank.setColor(colour);
        // The classic palette keeps its white labels.
        bank.setDarkText(palette != Palette::Classic && wantsDarkText(colour));
        bank.setTooltip(bankTooltip(request, use, bank.index(), shown.firstThread));
        bank.setLabel(look.numbers ? bankNumbers(bank.index(), count, kind) : bank.plainLabel());
    }
    for (GraphNode& thread : nodes.threads()) {
        const auto number = static_cast<std::uint32_t>(firstThread + thread.index());
        const bool exists = number < shown.threads;
        thread.setDimmed(!exists);
        thread.setTooltip(threadTooltip(shown, thread.index()));
        thread.setLabel(look.numbers && exists
                            ? threadNumbers(number, request.accessOfLane(thread.index()))
                            : thread.plainLabel());
    }
    nodes.updateEdges(size);
    ++version;
}

const char* ConflictPicture::legendHeading() const {
    return kind == AccessKind::Store    ? "words a bank writes:"
           : kind == AccessKind::Atomic ? "atomic updates a bank takes:"
                                        : "words a bank serves:";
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
    return legendEntries(palette, bankCount, theme);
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
    ImGui::TextWrapped("%s", legendHeading());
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
