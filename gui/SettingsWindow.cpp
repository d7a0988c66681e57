#include "gui/SettingsWindow.h"

#include "experiments/AccessPattern.h"
#include "gui/ConflictPicture.h"
#include "gui/NodeGraph.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <limits>

namespace tessel {
namespace {

bool firstFrameDone = false;
bool localSizeInitialised = false;
bool sharedMemorySizeInitialised = false;
std::array<char, 5> localSizeText{};
std::array<char, 5> sharedMemorySizeText{};

// What validation changed in a confirmed size, shown beside its field for a few seconds.
struct Correction {
    std::string text;
    double shownAt = 0.0;
};
constexpr double correctionSeconds = 4.0;
Correction localSizeNote;
Correction sharedMemorySizeNote;

// Any int32 and only int32: text past the range clamps to INT_MIN or INT_MAX, where the GUI's
// own int field would wrap. Returns whether the value changed.
bool int32Field(const char* label, std::int32_t& value) {
    long long wide = value;
    if (!ImGui::InputScalar(label, ImGuiDataType_S64, &wide, nullptr, nullptr, "%lld")) {
        return false;
    }
    const auto clamped = static_cast<std::int32_t>(std::clamp<long long>(
        wide, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    if (clamped == value) {
        return false;
    }
    value = clamped;
    return true;
}

void copyToBuffer(const std::string& text, std::array<char, 5>& buffer) {
    buffer.fill('\0');
    std::copy_n(text.begin(), std::min<std::size_t>(text.size(), 4), buffer.begin());
}

// A new base index or stride: a new timing series, six kernels compiled with it, a new picture.
void parameterChanged(const SizeSource& size, KernelSet& kernels, RunStatistics& statistics) {
    ConflictPicture::update(statistics, size, kernels);
    kernels.rebuild();
    ConflictPicture::redraw(size, kernels);
}

// A zero-width item of frame height that lines the expression's text up with the fields
// around it. It is read-only and bound to a scratch value, so it can change nothing.
void spacer() {
    int scratch = 0;
    ImGui::InputInt("##Zeile", &scratch, 0, 0, ImGuiInputTextFlags_ReadOnly);
}

void setFlags(bool broadcast, bool linear, bool consecutive) {
    AccessPattern::broadcast() = broadcast;
    AccessPattern::linear() = linear;
    AccessPattern::consecutive() = consecutive;
}

} // namespace

std::int32_t& SettingsWindow::experiment() {
    static std::int32_t value = NBodyProblem;
    return value;
}

const char* SettingsWindow::patternName(int slot) {
    static const char* const names[KernelSet::slotCount] = {
        "reduce operation: linear addressing",
        "reduce operation: two consecutive elements",
        "N-Body Problem: Generalized",
        "N-Body Problem: Broadcast",
        "Buffer only: Generalized",
        "Buffer only: Broadcast"};
    return KernelSet::isValidSlot(slot) ? names[slot] : "";
}

void SettingsWindow::draw(const SizeSource& size, KernelSet& kernels, RunStatistics& statistics,
                          Measurements& measurements) {
    std::int32_t& choice = experiment();
    std::int32_t& slot = kernels.selected();

    ImGui::PushItemWidth(0.2f * ImGui::GetWindowWidth());
    if (ImGui::RadioButton("reduce operation", &choice, ReduceOperation)) {
        setFlags(false, true, false);
        kernels.setSelected(0);
        ConflictPicture::update(statistics, size, kernels);
    }
    ImGui::Indent(16.0f);
    if (choice != ReduceOperation) {
        ImGui::BeginDisabled(true);
    }
    if (ImGui::RadioButton("linear addressing", &slot, 0)) {
        AccessPattern::linear() = true;
        AccessPattern::consecutive() = false;
        ConflictPicture::update(statistics, size, kernels);
    }
    if (ImGui::RadioButton("two consecutive elements", &slot, 1)) {
        AccessPattern::consecutive() = true;
        AccessPattern::linear() = false;
        ConflictPicture::update(statistics, size, kernels);
    }
    if (choice != ReduceOperation) {
        ImGui::EndDisabled();
    }
    ImGui::Unindent(16.0f);
    ImGui::NewLine();
    ImGui::Separator();

    if (ImGui::RadioButton("N-Body Problem", &choice, NBodyProblem)) {
        setFlags(false, false, false);
        ConflictPicture::update(statistics, size, kernels);
        kernels.setSelected(2);
    }
    ImGui::Indent(11.5f);
    ImGui::PushItemWidth(ImGui::GetWindowWidth() * 1e-8f);
    const bool scopeA = choice == ReduceOperation || choice == BufferOnly;
    if (scopeA) {
        ImGui::BeginDisabled(true);
    }
    if (ImGui::RadioButton("Broadcast", &slot, 3)) {
        AccessPattern::broadcast() = true;
        ConflictPicture::update(statistics, size, kernels);
    }
    if (ImGui::RadioButton("Generalized", &slot, 2)) {
        AccessPattern::broadcast() = false;
        ConflictPicture::update(statistics, size, kernels);
    }
    // Scope B dims the expression while the broadcast kernel, which ignores it, is selected.
    const bool scopeB = slot == 3;
    if (scopeB) {
        ImGui::BeginDisabled(true);
    }
    if (scopeA && choice == BufferOnly) {
        ImGui::EndDisabled();
    }
    spacer();
    ImGui::SameLine();
    ImGui::Text("shared[ baseIndex + s * threadIdx];");
    spacer();
    ImGui::SameLine();
    // Wide enough for eleven characters, "-2147483648".
    ImGui::PushItemWidth(ImGui::CalcTextSize("-2147483648").x +
                         2.0f * ImGui::GetStyle().FramePadding.x);
    if (!firstFrameDone) {
        ConflictPicture::redraw(size, kernels);
        firstFrameDone = true;
    }
    ImGui::Text("shared[");
    ImGui::SameLine();
    if (int32Field("##baseIndex", KernelSet::baseIndex())) {
        parameterChanged(size, kernels, statistics);
    }
    ImGui::SameLine();
    ImGui::Text("+");
    ImGui::SameLine();
    if (int32Field("##stride", KernelSet::stride())) {
        parameterChanged(size, kernels, statistics);
    }
    ImGui::SameLine();
    ImGui::Text("* ThreadIdx];");
    if (scopeA && choice == ReduceOperation) {
        ImGui::EndDisabled();
    }
    if (scopeB) {
        ImGui::EndDisabled();
    }
    ImGui::PushItemWidth(0.2f * ImGui::GetWindowWidth());
    ImGui::Unindent(11.5f);
    ImGui::NewLine();
    ImGui::Separator();
    ImGui::NewLine();

    ImGui::Text("N-Body Problem");
    ImGui::Text("Performance with Buffer for comparison");
    const std::int32_t before = choice;
    if (ImGui::RadioButton("Buffer only", &choice, BufferOnly)) {
        setFlags(true, false, false);
        // A second click while Buffer only is chosen returns to its broadcast kernel, so the
        // broadcast flag always goes with a broadcast slot.
        if (before == BufferOnly) {
            kernels.setSelected(5);
        }
        ConflictPicture::update(statistics, size, kernels);
    }
    if (choice == BufferOnly && slot < 4) {
        kernels.setSelected(5);
    }
    ImGui::Indent(11.5f);
    if (choice <= NBodyProblem) {
        ImGui::BeginDisabled(true);
    }
    if (ImGui::RadioButton("Broadcast##2nd", &slot, 5)) {
        AccessPattern::broadcast() = true;
        ConflictPicture::update(statistics, size, kernels);
    }
    if (ImGui::RadioButton("Generalized##3rd", &slot, 4)) {
        AccessPattern::broadcast() = false;
        ConflictPicture::update(statistics, size, kernels);
    }
    if (choice <= NBodyProblem) {
        ImGui::EndDisabled();
    }
    ImGui::Unindent(11.5f);
    ImGui::NewLine();
    ImGui::Separator();
    ImGui::Separator();
    ImGui::NewLine();

    ImGui::Text("Average time on GPU: %f ms", static_cast<double>(statistics.average()));
    ImGui::NewLine();
    ImGui::Text("%i out of %i runs:", statistics.runs(), statistics.maxRuns());
    ImGui::Text("median: %f ms", static_cast<double>(statistics.median()));
    ImGui::Text("min: %f ms", static_cast<double>(statistics.min()));
    ImGui::Text("max: %f ms", static_cast<double>(statistics.max()));
    ImGui::NewLine();
    ImGui::Separator();
    ImGui::Separator();
    ImGui::NewLine();

    ImGui::Text("LOCAL_SIZE:        ");
    ImGui::SameLine();
    sizeField("##LOCAL_SIZE_INPUT", localSizeText, localSizeInitialised, KernelSet::localSize, size,
              kernels, statistics);
    ImGui::Text("SHARED_MEMORY_SIZE:");
    ImGui::SameLine();
    sizeField("##SHARED_MEMORY_SIZE_INPUT", sharedMemorySizeText, sharedMemorySizeInitialised,
              KernelSet::sharedMemorySize, size, kernels, statistics);

    ImGui::NewLine();
    ImGui::Separator();
    ImGui::Text("Bank architecture:");
    int& banks = AccessPattern::bankCount();
    if (ImGui::RadioButton("16 banks", &banks, 16)) {
        ConflictPicture::update(statistics, size, kernels);
    }
    ImGui::SameLine();
    if (ImGui::RadioButton("32 banks", &banks, 32)) {
        ConflictPicture::update(statistics, size, kernels);
    }
    measurementSection(measurements);
}

void SettingsWindow::measurementSection(Measurements& m) {
    ImGui::Separator();
    ImGui::TextWrapped("Renderer: %s, %s", m.renderer.renderer.c_str(), m.renderer.driver.c_str());
    if (m.softwareRenderer) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.6f, 0.2f, 1.0f));
        ImGui::TextWrapped("software renderer: timings do not show shared-memory bank conflicts");
        ImGui::PopStyleColor();
    }
    if (m.dispatchesTimed < m.dispatchesPlanned) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.6f, 0.2f, 1.0f));
        ImGui::Text("slow kernel: %d of %d dispatches a frame", m.dispatchesTimed,
                    m.dispatchesPlanned);
        ImGui::PopStyleColor();
    }
    if (m.selectionIsReference) {
        ImGui::TextWrapped("This kernel is its own conflict-free reference.");
    } else if (m.ratio.valid && m.ratio.hasInterval) {
        ImGui::Text("\xc3\x97 %.2f the conflict-free time", m.ratio.ratio);
        ImGui::TextWrapped("95 %% interval %.2f to %.2f; reference median %.3f ms", m.ratio.low,
                           m.ratio.high, static_cast<double>(m.reference.median()));
    } else if (m.ratio.valid) {
        ImGui::TextWrapped("\xc3\x97 %.2f the conflict-free time (interval after more runs)",
                           m.ratio.ratio);
    } else {
        ImGui::Text("conflict-free reference: no runs yet");
    }
    if (!m.clockAvailable) {
        ImGui::Text("cycles: not available on this driver");
    } else if (!m.clockApplies) {
        ImGui::Text("cycles: measured for the N-body kernels only");
    } else if (m.cyclesSelected && m.cyclesReference) {
        ImGui::TextWrapped("cycles per shared load: %.1f (reference %.1f)", *m.cyclesSelected,
                           *m.cyclesReference);
    } else {
        ImGui::Text("cycles per shared load: measuring");
    }

    if (ImGui::CollapsingHeader("History of this series", ImGuiTreeNodeFlags_DefaultOpen)) {
        // The last few hundred samples and their distribution.
        constexpr std::size_t shown = 300;
        const auto& samples = m.selectedSamples;
        const std::size_t first = samples.size() > shown ? samples.size() - shown : 0;
        const int count = static_cast<int>(samples.size() - first);
        const float width = ImGui::GetContentRegionAvail().x;
        ImGui::PlotLines("##samples", samples.data() + first, count, 0, "ms per dispatch", FLT_MAX,
                         FLT_MAX, ImVec2(width, 60.0f));
        std::array<float, 24> bins{};
        if (count > 0) {
            const auto [lo, hi] =
                std::minmax_element(samples.begin() + static_cast<long>(first), samples.end());
            const float span = *hi - *lo;
            for (std::size_t i = first; i < samples.size(); ++i) {
                const float t = span > 0.0f ? (samples[i] - *lo) / span : 0.0f;
                const auto bin = std::min<std::size_t>(
                    static_cast<std::size_t>(t * static_cast<float>(bins.size())), bins.size() - 1);
                bins[bin] += 1.0f;
            }
        }
        ImGui::PlotHistogram("##histogram", bins.data(), static_cast<int>(bins.size()), 0,
                             "distribution", 0.0f, FLT_MAX, ImVec2(width, 60.0f));
    }

    if (ImGui::CollapsingHeader("Finished series", ImGuiTreeNodeFlags_DefaultOpen)) {
        const auto& entries = m.history.entries();
        if (entries.empty()) {
            ImGui::TextDisabled("A change moves the running series here.");
        } else if (ImGui::BeginTable("##series", 4,
                                     ImGuiTableFlags_ScrollY | ImGuiTableFlags_RowBg |
                                         ImGuiTableFlags_BordersInnerH,
                                     ImVec2(0.0f, 160.0f))) {
            ImGui::TableSetupScrollFreeze(0, 1);
            ImGui::TableSetupColumn("pattern", ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn("runs", ImGuiTableColumnFlags_WidthFixed);
            ImGui::TableSetupColumn("median, min-max", ImGuiTableColumnFlags_WidthFixed);
            ImGui::TableSetupColumn("ratio", ImGuiTableColumnFlags_WidthFixed);
            ImGui::TableHeadersRow();
            // Newest first.
            for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::TextWrapped("%s, base %d, stride %d, sizes %s/%s, %d banks",
                                   it->pattern.c_str(), it->baseIndex, it->stride,
                                   it->sharedSize.c_str(), it->localSize.c_str(), it->banks);
                ImGui::TableNextColumn();
                ImGui::Text("%d", it->runs);
                ImGui::TableNextColumn();
                ImGui::Text("%.3f ms", static_cast<double>(it->medianMs));
                ImGui::TextDisabled("%.2f-%.2f", static_cast<double>(it->minMs),
                                    static_cast<double>(it->maxMs));
                ImGui::TableNextColumn();
                if (it->ratio.valid) {
                    ImGui::Text("%.2f", it->ratio.ratio);
                } else {
                    ImGui::TextDisabled("-");
                }
            }
            ImGui::EndTable();
        }
    }
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::TextWrapped("Ctrl+S saves the series as CSV, F12 the window as PNG");
    ImGui::PopStyleColor();
    if (!m.exportMessage.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, m.exportFailed ? ImVec4(1.0f, 0.35f, 0.3f, 1.0f)
                                                            : ImVec4(0.6f, 0.9f, 0.6f, 1.0f));
        ImGui::TextWrapped("%s", m.exportMessage.c_str());
        ImGui::PopStyleColor();
    }
}

void SettingsWindow::sizeField(const char* label, SizeBuffer& buffer, bool& initialised,
                               std::string& (*text)(), const SizeSource& size, KernelSet& kernels,
                               RunStatistics& statistics) {
    if (!initialised) {
        copyToBuffer(text(), buffer);
        initialised = true;
    }
    buffer[4] = '\0';
    if (ImGui::InputText(label, buffer.data(), buffer.size(),
                         ImGuiInputTextFlags_EnterReturnsTrue)) {
        // All four characters, trailing NULs included: validation cuts at the first non-digit.
        const std::string typed(buffer.data(), 4);
        text() = typed;
        KernelSet::validateSizes();
        const std::int64_t limit = text == KernelSet::localSize ? 1024 : 4096;
        Correction& note = text == KernelSet::localSize ? localSizeNote : sharedMemorySizeNote;
        note = {sizeCorrectionNote(typed, text(), limit), ImGui::GetTime()};
        copyToBuffer(text(), buffer);
        kernels.rebuild();
        ConflictPicture::update(statistics, size, kernels);
    }
    const Correction& note = text == KernelSet::localSize ? localSizeNote : sharedMemorySizeNote;
    if (!note.text.empty() && ImGui::GetTime() - note.shownAt < correctionSeconds) {
        ImGui::SameLine();
        ImGui::TextColored(ImVec4(1.0f, 0.8f, 0.3f, 1.0f), "%s", note.text.c_str());
    }
}

} // namespace tessel
