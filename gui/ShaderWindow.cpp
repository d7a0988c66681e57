#include "gui/ShaderWindow.h"

#include "gui/Gui.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

namespace tessel {
namespace {

ImU32 packed(const Rgba& c) {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a));
}

std::string siteLine(const SiteFigures& f) {
    return std::string(sharedAccessKindName(f.site.kind)) + " " +
           (f.site.kind == SharedAccessKind::Load ? "from '" : "to '") + f.site.variableName +
           "': " + std::to_string(f.cost.worstDegree) + "-way at worst, " +
           std::to_string(f.cost.requests) + " requests, " + std::to_string(f.cost.excessPasses()) +
           " passes beyond the fewest";
}

} // namespace

ShaderAsk ShaderWindow::draw(const ShaderView& view) {
    widgets.beginFrame();
    widgets.noteWindow("shader window");
    ShaderAsk ask;
    if (view.inspected != worked) {
        worked = view.inspected;
        byLine = view.inspection != nullptr ? figuresByLine(*view.inspection, view.path)
                                            : std::map<int, LineFigures>{};
        const std::size_t sites = view.inspection != nullptr ? view.inspection->sites.size() : 0;
        order.resize(sites);
        for (std::size_t i = 0; i < sites; ++i) {
            order[i] = i;
        }
        sortWanted = true;
        inputFields.clear();
    }
    if (view.site != lastSite) {
        scrollToSite = true;
        lastSite = view.site;
    }
    ImGui::TextUnformatted(view.path.c_str());
    if (view.running) {
        ImGui::SameLine();
        ImGui::TextDisabled("(inspecting)");
    }
    if (view.stale) {
        ImGui::SameLine();
        ImGui::TextColored(Gui::toneColour(Gui::Tone::Warning),
                           "stale: the last save did not inspect");
        widgets.note("stale");
    }
    ImGui::SameLine();
    if (ImGui::SmallButton("reload")) {
        ask.reload = true;
    }
    widgets.note("reload");
    const float available = ImGui::GetContentRegionAvail().y;
    ImGui::BeginChild("##source", ImVec2(0.0f, available * 0.55f), true,
                      ImGuiWindowFlags_HorizontalScrollbar);
    drawSource(view, ask);
    ImGui::EndChild();
    drawStepper(view, ask);
    drawInputs(view, ask);
    drawSites(view, ask);
    return ask;
}

void ShaderWindow::drawInputs(const ShaderView& view, ShaderAsk& ask) {
    if (view.inspection == nullptr || view.inspection->inputs.empty()) {
        return;
    }
    if (!ImGui::CollapsingHeader("uniforms and constants", ImGuiTreeNodeFlags_DefaultOpen)) {
        return;
    }
    widgets.note("uniforms and constants");
    for (const InspectInput& input : view.inspection->inputs) {
        const bool constant = input.kind == InspectInput::Kind::Constant;
        const std::string key = (constant ? "constant " : "set ") + input.name;
        auto field = inputFields.find(key);
        if (field == inputFields.end()) {
            std::array<char, 64> text{};
            input.value.copy(text.data(), text.size() - 1);
            field = inputFields.emplace(key, text).first;
        }
        ImGui::AlignTextToFramePadding();
        const std::string shown =
            constant ? "constant " + input.name + (input.label.empty() ? "" : " " + input.label)
                     : input.name;
        ImGui::TextUnformatted(shown.c_str());
        ImGui::SameLine(ImGui::GetContentRegionAvail().x * 0.5f);
        ImGui::SetNextItemWidth(-1.0f);
        if (ImGui::InputText(("##" + key).c_str(), field->second.data(), field->second.size(),
                             ImGuiInputTextFlags_EnterReturnsTrue)) {
            InspectInput edited = input;
            edited.value = field->second.data();
            ask.input = edited;
        }
        widgets.note("##" + key);
    }
}

void ShaderWindow::drawSource(const ShaderView& view, ShaderAsk& ask) {
    const int chosenLine =
        view.inspection != nullptr && view.site && *view.site < view.inspection->sites.size()
            ? view.inspection->sites[*view.site].site.line
            : 0;
    const float lineHeight = ImGui::GetTextLineHeightWithSpacing();
    if (scrollToSite && chosenLine > 0) {
        ImGui::SetScrollY(std::max(0.0f, (static_cast<float>(chosenLine) - 4.0f) * lineHeight));
        scrollToSite = false;
    }
    const float cellWidth = ImGui::CalcTextSize("00000").x;
    ImGuiListClipper clipper;
    const std::vector<std::string>& lines =
        view.lines != nullptr ? *view.lines : std::vector<std::string>{};
    clipper.Begin(static_cast<int>(lines.size()), lineHeight);
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const int number = i + 1;
            ImGui::PushID(i);
            const ImVec2 start = ImGui::GetCursorScreenPos();
            const auto figures = byLine.find(number);
            const Rgba colour = figures != byLine.end()
                                    ? degreeColour(std::max(figures->second.worstDegree, 1),
                                                   view.palette, view.theme)
                                    : Rgba{};
            if (figures != byLine.end()) {
                ImGui::GetWindowDrawList()->AddRectFilled(
                    start, ImVec2(start.x + cellWidth, start.y + ImGui::GetTextLineHeight()),
                    packed(colour));
            }
            char prefix[32];
            std::snprintf(prefix, sizeof prefix, "%4d  ", number);
            ImGui::SetCursorScreenPos(ImVec2(start.x + cellWidth + 4.0f, start.y));
            const bool chosen = number == chosenLine;
            if (ImGui::Selectable(
                    (std::string(prefix) + lines[static_cast<std::size_t>(i)]).c_str(), chosen) &&
                figures != byLine.end()) {
                // The line's worst site.
                std::size_t pick = figures->second.sites.front();
                for (const std::size_t s : figures->second.sites) {
                    if (view.inspection->sites[s].cost.worstDegree >
                        view.inspection->sites[pick].cost.worstDegree) {
                        pick = s;
                    }
                }
                ask.site = pick;
            }
            // The line's row; its cell stands just left of it.
            widgets.note("line " + std::to_string(number));
            if (figures != byLine.end()) {
                if (ImGui::IsItemHovered()) {
                    std::string tip;
                    for (const std::size_t s : figures->second.sites) {
                        tip += (tip.empty() ? "" : "\n") + siteLine(view.inspection->sites[s]);
                    }
                    Gui::showTooltip(tip);
                }
                char excess[24];
                std::snprintf(excess, sizeof excess, "%llu",
                              static_cast<unsigned long long>(figures->second.excessPasses));
                ImGui::GetWindowDrawList()->AddText(
                    ImVec2(start.x + 2.0f, start.y),
                    wantsDarkText(colour) ? IM_COL32(0, 0, 0, 255) : IM_COL32(255, 255, 255, 255),
                    excess);
            }
            if (const auto error = view.errors.find(number); error != view.errors.end()) {
                ImGui::TextColored(Gui::toneColour(Gui::Tone::Failure), "      %s",
                                   error->second.c_str());
            }
            ImGui::PopID();
        }
    }
    clipper.End();
    if (const auto general = view.errors.find(0); general != view.errors.end()) {
        ImGui::TextColored(Gui::toneColour(Gui::Tone::Failure), "%s", general->second.c_str());
    }
}

void ShaderWindow::drawStepper(const ShaderView& view, ShaderAsk& ask) {
    const bool any = view.requests > 0;
    if (!any) {
        ImGui::BeginDisabled();
    }
    if (ImGui::ArrowButton("##earlier request", ImGuiDir_Left) && view.place > 0) {
        ask.place = view.place - 1;
    }
    ImGui::SameLine();
    if (ImGui::ArrowButton("##later request", ImGuiDir_Right) && view.place + 1 < view.requests) {
        ask.place = view.place + 1;
    }
    ImGui::SameLine();
    ImGui::Text("request %zu of %zu", any ? view.place + 1 : 0, view.requests);
    ImGui::SameLine();
    if (ImGui::Button("worst")) {
        ask.worst = true;
    }
    widgets.note("worst");
    ImGui::SameLine();
    if (ImGui::Button("next conflict")) {
        ask.nextConflict = true;
    }
    widgets.note("next conflict");
    if (!any) {
        ImGui::EndDisabled();
    }
}

void ShaderWindow::drawSites(const ShaderView& view, ShaderAsk& ask) {
    if (view.inspection == nullptr) {
        return;
    }
    const Inspection& inspection = *view.inspection;
    const ImGuiTableFlags flags = ImGuiTableFlags_Sortable | ImGuiTableFlags_RowBg |
                                  ImGuiTableFlags_ScrollY | ImGuiTableFlags_BordersOuter |
                                  ImGuiTableFlags_SizingStretchProp;
    if (!ImGui::BeginTable("sites", 5, flags, ImVec2(0.0f, ImGui::GetContentRegionAvail().y))) {
        return;
    }
    widgets.note("sites");
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn("line", ImGuiTableColumnFlags_DefaultSort);
    ImGui::TableSetupColumn("kind");
    ImGui::TableSetupColumn("variable", ImGuiTableColumnFlags_NoSort);
    ImGui::TableSetupColumn("worst degree", ImGuiTableColumnFlags_PreferSortDescending);
    ImGui::TableSetupColumn("excess passes", ImGuiTableColumnFlags_PreferSortDescending);
    ImGui::TableHeadersRow();
    if (ImGuiTableSortSpecs* specs = ImGui::TableGetSortSpecs();
        specs != nullptr && specs->SpecsCount > 0 && (specs->SpecsDirty || sortWanted)) {
        const ImGuiTableColumnSortSpecs sorted = specs->Specs[0];
        const auto key = [&](std::size_t s) {
            const SiteFigures& f = inspection.sites[s];
            switch (sorted.ColumnIndex) {
            case 1:
                return static_cast<double>(f.site.kind);
            case 3:
                return static_cast<double>(f.cost.worstDegree);
            case 4:
                return static_cast<double>(f.cost.excessPasses());
            default:
                return static_cast<double>(f.site.line);
            }
        };
        const bool ascending = sorted.SortDirection == ImGuiSortDirection_Ascending;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return ascending ? key(a) < key(b) : key(a) > key(b);
        });
        specs->SpecsDirty = false;
        sortWanted = false;
    }
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(order.size()));
    while (clipper.Step()) {
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
            const std::size_t s = order[static_cast<std::size_t>(row)];
            const SiteFigures& f = inspection.sites[s];
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::PushID(static_cast<int>(s));
            if (ImGui::Selectable(std::to_string(f.site.line).c_str(), view.site == s,
                                  ImGuiSelectableFlags_SpanAllColumns)) {
                ask.site = s;
            }
            ImGui::PopID();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(sharedAccessKindName(f.site.kind));
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(f.site.variableName.c_str());
            ImGui::TableNextColumn();
            const Rgba colour =
                degreeColour(std::max(f.cost.worstDegree, 1), view.palette, view.theme);
            ImGui::TextColored(ImVec4(colour.r, colour.g, colour.b, 1.0f), "%d-way",
                               f.cost.worstDegree);
            ImGui::TableNextColumn();
            ImGui::Text("%llu", static_cast<unsigned long long>(f.cost.excessPasses()));
        }
    }
    ImGui::EndTable();
}

} // namespace tessel
