#include "gui/SettingsWindow.h"

#include "experiments/IndexExpression.h"
#include "gui/Gui.h"
#include "gui/Palette.h"
#include "measure/Study.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <limits>
#include <utility>

namespace tessel {
namespace {

constexpr double correctionSeconds = 4.0;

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

// The text, as much of it as fits before the terminating NUL.
template <std::size_t N> void copyText(const std::string& text, std::array<char, N>& buffer) {
    buffer.fill('\0');
    std::copy_n(text.begin(), std::min(text.size(), N - 1), buffer.begin());
}

// Continues the row with an item `width` wide at the pane's right edge, but never left of what
// the row holds already: in a pane too narrow for both it would stand partly outside the pane.
void sameLineAtRight(float width) {
    ImGui::SameLine();
    ImGui::SetCursorPosX(
        std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - width));
}

// A zero-width item of frame height that lines the expression's text up with the fields
// around it. It is read-only and bound to a scratch value, so it can change nothing.
void spacer() {
    int scratch = 0;
    ImGui::PushItemWidth(ImGui::GetWindowWidth() * 1e-8f);
    ImGui::InputInt("##Zeile", &scratch, 0, 0, ImGuiInputTextFlags_ReadOnly);
    ImGui::PopItemWidth();
}

// The experiments as the radio buttons number them.
constexpr int ReduceOperation = static_cast<int>(Experiment::ReduceOperation);
constexpr int NBodyProblem = static_cast<int>(Experiment::NBodyProblem);
constexpr int BufferOnly = static_cast<int>(Experiment::BufferOnly);
constexpr int CustomAccess = static_cast<int>(Experiment::CustomAccess);

// Sizes in font units, so that the window reads alike at any content scale: the indents were
// 16 and 11.5 pixels with the 13-pixel font.
float indentWidth() {
    return ImGui::GetFontSize() * (16.0f / 13.0f);
}

float kernelIndent() {
    return ImGui::GetFontSize() * (11.5f / 13.0f);
}

// The size fields are a fifth of the window wide.
float fieldWidth() {
    return 0.2f * ImGui::GetWindowWidth();
}

} // namespace

Choices SettingsWindow::draw(const Choices& current, const Study& study,
                             const Measurements& measurements) {
    widgets.beginFrame();
    Selection selection{static_cast<int>(current.experiment), slotOf(current.kernel)};
    Choices next = current;
    reductionSection(selection, current);
    nBodySection(selection, next);
    bufferSection(selection);
    statisticsSection(study.series(), next);
    sizeSection(next);
    // Below what has always been here: the banks and the answer in view, the rest in sections
    // that fit the screen one at a time.
    architectureSection(next, study);
    answerSection(study, measurements, next.paused);
    Choices::OpenSections& open = next.openSections;
    if (beginSection("custom index", open.customIndex)) {
        customSection(selection, next);
    }
    endSection("custom index");
    if (beginSection("compare and scan", open.compareAndScan)) {
        compareRow(next);
        scanSection(next, measurements);
        finishedSeries(measurements);
        historySection(study, measurements);
    }
    endSection("compare and scan");
    if (beginSection("display", open.display)) {
        displaySection(next, measurements);
        exportHint(measurements);
    }
    endSection("display");
    next.experiment = static_cast<Experiment>(selection.experiment);
    next.kernel = kernelOfSlot(selection.slot).value_or(current.kernel);
    return next;
}

bool SettingsWindow::beginSection(const char* label, bool& open) {
    sectionTop = ImGui::GetCursorPosY();
    ImGui::SetNextItemOpen(open, ImGuiCond_Always);
    const bool now = ImGui::CollapsingHeader(label);
    widgets.note(label);
    if (now && !open) {
        revealing = label;
    }
    open = now;
    return now;
}

void SettingsWindow::endSection(const char* label) {
    if (revealing != label) {
        return;
    }
    revealing.clear();
    // A section opened is scrolled into view whole, or from its header where it is taller than
    // the pane; once, so that nothing moves under the user afterwards.
    const float bottom = ImGui::GetCursorPosY();
    const float height = ImGui::GetWindowHeight();
    const float scroll = ImGui::GetScrollY();
    if (bottom > scroll + height) {
        ImGui::SetScrollY(std::min(sectionTop, bottom - height));
    } else if (sectionTop < scroll) {
        ImGui::SetScrollY(sectionTop);
    }
}

void SettingsWindow::shaderButton(const Choices& current) {
    // At the right of the first row, which has room and is never scrolled away; small, so that
    // the row keeps its height and nothing below it moves.
    const char* label = "open shader";
    const float width = ImGui::CalcTextSize(label).x + 2.0f * ImGui::GetStyle().FramePadding.x;
    sameLineAtRight(width);
    if (ImGui::SmallButton(label)) {
        ImGui::OpenPopup("##open shader popup");
    }
    widgets.note(label);
    if (ImGui::IsItemHovered()) {
        Gui::showTooltip("your own compute shader (.comp, .glsl, .spv), each line's bank "
                         "conflicts beside its source; a file dropped onto the window opens too");
    }
    if (!ImGui::BeginPopup("##open shader popup")) {
        return;
    }
    // Named once placed, as the lists' items are.
    const bool placed = !ImGui::IsWindowAppearing();
    if (ImGui::IsWindowAppearing()) {
        ImGui::SetKeyboardFocusHere();
    }
    ImGui::SetNextItemWidth(24.0f * ImGui::GetFontSize());
    const bool entered =
        ImGui::InputTextWithHint("##shader path", "a .comp, .glsl or .spv file", shaderPath.data(),
                                 shaderPath.size(), ImGuiInputTextFlags_EnterReturnsTrue);
    if (placed) {
        widgets.note("##shader path");
    }
    ImGui::SameLine();
    const bool open = ImGui::Button("open##shader path");
    if (placed) {
        widgets.note("open path");
    }
    if ((open || entered) && shaderPath[0] != '\0') {
        shaderAsk = shaderPath.data();
        ImGui::CloseCurrentPopup();
    }
    if (!current.recentShaders.empty()) {
        ImGui::TextDisabled("recent:");
    }
    for (std::size_t i = 0; i < current.recentShaders.size(); ++i) {
        const std::string& path = current.recentShaders[i];
        if (ImGui::Selectable((path + "##recent " + std::to_string(i)).c_str())) {
            shaderAsk = path;
            ImGui::CloseCurrentPopup();
        }
        if (placed) {
            widgets.note("recent " + std::to_string(i));
        }
    }
    ImGui::EndPopup();
}

bool SettingsWindow::radio(const char* label, int* value, int button) {
    const bool pressed = ImGui::RadioButton(label, value, button);
    widgets.note(label);
    return pressed;
}

bool SettingsWindow::list(const char* name, int& value, const std::vector<ListItem>& items,
                          float width, bool compact) {
    if (!compact) {
        ImGui::AlignTextToFramePadding();
    }
    ImGui::Text("%s:", name);
    ImGui::SameLine();
    const auto current = std::find_if(items.begin(), items.end(),
                                      [&](const ListItem& item) { return item.value == value; });
    const std::string preview = current != items.end() ? current->label : std::to_string(value);
    ImGui::SetNextItemWidth(width);
    const std::string id = std::string("##") + name;
    if (compact) {
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                            ImVec2(ImGui::GetStyle().FramePadding.x, 0.0f));
    }
    const bool open = ImGui::BeginCombo(id.c_str(), preview.c_str());
    if (compact) {
        ImGui::PopStyleVar();
    }
    widgets.note(name);
    bool picked = false;
    if (open) {
        // A popup is placed once its size is known, the frame after it appears: its items are
        // named from then on.
        const bool placed = !ImGui::IsWindowAppearing();
        for (const ListItem& item : items) {
            const std::string label = item.label + std::string("##") + name;
            if (ImGui::Selectable(label.c_str(), item.value == value,
                                  item.enabled ? 0 : ImGuiSelectableFlags_Disabled)) {
                picked = item.value != value;
                value = item.value;
            }
            if (placed) {
                widgets.note(std::string(name) + " " + item.label);
            }
        }
        ImGui::EndCombo();
    }
    return picked;
}

void SettingsWindow::reductionSection(Selection& selection, const Choices& current) {
    if (radio("reduce operation", &selection.experiment, ReduceOperation)) {
        selection.slot = slotOf(Kernel::ReduceLinear);
    }
    shaderButton(current);
    ImGui::Indent(indentWidth());
    ImGui::BeginDisabled(selection.experiment != ReduceOperation);
    radio("linear addressing", &selection.slot, slotOf(Kernel::ReduceLinear));
    radio("two consecutive elements", &selection.slot, slotOf(Kernel::ReduceConsecutive));
    ImGui::EndDisabled();
    ImGui::Unindent(indentWidth());
    ImGui::NewLine();
    ImGui::Separator();
}

void SettingsWindow::nBodySection(Selection& selection, Choices& next) {
    if (radio("N-Body Problem", &selection.experiment, NBodyProblem)) {
        selection.slot = slotOf(Kernel::NBodyGeneralized);
    }
    ImGui::Indent(kernelIndent());
    const int choice = selection.experiment;
    // The custom index may name the base and the stride too: their fields stay live for it.
    const bool fieldsOnly = choice == BufferOnly || choice == CustomAccess;
    ImGui::BeginDisabled(choice == ReduceOperation || fieldsOnly);
    radio("Broadcast", &selection.slot, slotOf(Kernel::NBodyBroadcast));
    radio("Generalized", &selection.slot, slotOf(Kernel::NBodyGeneralized));
    ImGui::EndDisabled();
    // The expression is dimmed while a kernel that ignores it is chosen.
    ImGui::BeginDisabled(
        choice == ReduceOperation ||
        (choice == NBodyProblem && selection.slot == slotOf(Kernel::NBodyBroadcast)));
    spacer();
    ImGui::SameLine();
    ImGui::Text("shared[ baseIndex + s * threadIdx];");
    spacer();
    ImGui::SameLine();
    // Wide enough for eleven characters, "-2147483648".
    ImGui::PushItemWidth(ImGui::CalcTextSize("-2147483648").x +
                         2.0f * ImGui::GetStyle().FramePadding.x);
    ImGui::Text("shared[");
    ImGui::SameLine();
    int32Field("##baseIndex", next.baseIndex);
    widgets.note("##baseIndex");
    ImGui::SameLine();
    ImGui::Text("+");
    ImGui::SameLine();
    int32Field("##stride", next.stride);
    widgets.note("##stride");
    ImGui::SameLine();
    ImGui::Text("* ThreadIdx];");
    ImGui::PopItemWidth();
    ImGui::EndDisabled();
    ImGui::Unindent(kernelIndent());
    ImGui::NewLine();
    ImGui::Separator();
    ImGui::NewLine();
}

void SettingsWindow::bufferSection(Selection& selection) {
    ImGui::Text("N-Body Problem");
    ImGui::Text("Performance with Buffer for comparison");
    const int before = selection.experiment;
    if (radio("Buffer only", &selection.experiment, BufferOnly)) {
        // A second click while Buffer only is chosen returns to its broadcast kernel.
        if (before == BufferOnly) {
            selection.slot = slotOf(Kernel::BufferBroadcast);
        }
    }
    if (selection.experiment == BufferOnly &&
        kernelInfo(*kernelOfSlot(selection.slot)).experiment != Experiment::BufferOnly) {
        selection.slot = slotOf(Kernel::BufferBroadcast);
    }
    ImGui::Indent(kernelIndent());
    ImGui::BeginDisabled(selection.experiment != BufferOnly);
    radio("Broadcast##2nd", &selection.slot, slotOf(Kernel::BufferBroadcast));
    radio("Generalized##3rd", &selection.slot, slotOf(Kernel::BufferGeneralized));
    ImGui::EndDisabled();
    ImGui::Unindent(kernelIndent());
    ImGui::NewLine();
    ImGui::Separator();
    ImGui::Separator();
    ImGui::NewLine();
}

void SettingsWindow::statisticsSection(const TimingSeries& timings, Choices& next) {
    const RunStatistics& statistics = timings.steps();
    // No figure before there is one; three significant digits are more than a run repeats.
    const bool any = statistics.runs() > 0;
    const auto time = [any](float ms) {
        return any ? significantText(static_cast<double>(ms), 3) + " ms" : std::string("-");
    };
    ImGui::Text("Average time on GPU: %s",
                any ? time(statistics.average()).c_str() : "no runs yet");
    pauseButton(next, timings);
    ImGui::NewLine();
    ImGui::Text("%i out of %i runs:", statistics.runs(), statistics.maxRuns());
    ImGui::Text("median: %s", time(statistics.median()).c_str());
    ImGui::Text("min: %s", time(statistics.min()).c_str());
    ImGui::Text("max: %s", time(statistics.max()).c_str());
    ImGui::NewLine();
    ImGui::Separator();
    ImGui::Separator();
    ImGui::NewLine();
}

void SettingsWindow::sizeSection(Choices& next) {
    ImGui::PushItemWidth(fieldWidth());
    ImGui::Text("LOCAL_SIZE:        ");
    ImGui::SameLine();
    if (sizeField("##LOCAL_SIZE_INPUT", localSize, next.localSize, maxLocalSize) &&
        !localSize.note.empty()) {
        latestNote = "local size " + next.localSize.text + ": " + localSize.note;
    }
    ImGui::Text("SHARED_MEMORY_SIZE:");
    ImGui::SameLine();
    if (sizeField("##SHARED_MEMORY_SIZE_INPUT", sharedSize, next.sharedSize, maxSharedSize) &&
        !sharedSize.note.empty()) {
        latestNote = "shared memory size " + next.sharedSize.text + ": " + sharedSize.note;
    }
    ImGui::PopItemWidth();
    ImGui::Separator();
}

void SettingsWindow::architectureSection(Choices& next, const Study& study) {
    ImGui::PushItemWidth(fieldWidth());
    ImGui::Text("Bank architecture:");
    // The lanes that issue one request: as many as banks, fewer (16 lanes on 32 banks), or a
    // wider wave served in phases, whatever the banks. On the heading's row, which has room (the
    // banks' row has none), and no taller than its text, so that nothing below moves.
    ImGui::SameLine();
    list("wave", next.wave, {{"as banks", 0}, {"16", 16}, {"32", 32}, {"64", 64}},
         5.5f * ImGui::GetFontSize(), true);
    radio("16 banks", &next.banks, 16);
    ImGui::SameLine();
    radio("32 banks", &next.banks, 32);
    const KernelAccess& access = study.access();
    conflictButtons(next, access);
    waveRow(next, access);
    // Where the kernel's loads are not all alike the picture shows one at a time.
    if (access.loadsDiffer()) {
        const std::size_t count = access.loadCount();
        ImGui::Text("Load shown:");
        ImGui::SameLine();
        stepper("##shownLoad", "##shownLoad", next.shownLoad, count, 64);
        ImGui::SameLine();
        ImGui::Text("load %s of %s", groupedNumber(std::min(next.shownLoad, count - 1) + 1).c_str(),
                    groupedNumber(count).c_str());
        loadStrip(next, access);
    }
    phaseRow(next, access);
    ImGui::PopItemWidth();
}

void SettingsWindow::pauseButton(Choices& next, const TimingSeries& timings) {
    // Beside the timings it stops, small, so that the row keeps its height.
    const char* pause = next.paused ? "resume" : "pause";
    const float width = ImGui::CalcTextSize("resume").x + 2.0f * ImGui::GetStyle().FramePadding.x;
    sameLineAtRight(width);
    if (ImGui::SmallButton(pause)) {
        next.paused = !next.paused;
    }
    widgets.note(pause);
    if (ImGui::IsItemHovered()) {
        Gui::showTooltip(next.paused      ? "measuring paused: resumes the series (F8)"
                         : timings.full() ? "measuring stopped: the series is full"
                                          : "pauses measuring, and goes on with the same "
                                            "series when resumed (F8)");
    }
}

void SettingsWindow::compareRow(Choices& next) {
    // A kept to compare what follows with (F6 does the same).
    const char* pin = next.pinnedA ? "unpin A" : "pin as A";
    if (ImGui::Button(pin)) {
        next.pinnedA =
            next.pinnedA ? std::nullopt : std::optional<PatternChoice>(next.patternChoice());
    }
    widgets.note(pin);
    if (ImGui::IsItemHovered()) {
        Gui::showTooltip(next.pinnedA ? "back to one picture (F6)"
                                      : "keep this pattern as A and compare every change with it, "
                                        "side by side and timed against it (F6)");
    }
}

void SettingsWindow::displaySection(Choices& next, const Measurements& m) {
    ImGui::AlignTextToFramePadding();
    ImGui::Text("Palette:");
    ImGui::SameLine();
    int palette = static_cast<int>(next.palette);
    radio("classic", &palette, static_cast<int>(Palette::Classic));
    ImGui::SameLine();
    radio("colour-blind safe", &palette, static_cast<int>(Palette::ColourBlindSafe));
    next.palette = static_cast<Palette>(palette);
    ImGui::Checkbox("numbers", &next.numbers);
    widgets.note("numbers");
    ImGui::SameLine();
    bool light = next.theme == Theme::Light;
    ImGui::Checkbox("light theme", &light);
    widgets.note("light theme");
    next.theme = light ? Theme::Light : Theme::Dark;
    ImGui::SameLine();
    list("export scale", next.exportScale, {{"1\xc3\x97", 1}, {"2\xc3\x97", 2}, {"3\xc3\x97", 3}},
         3.5f * ImGui::GetFontSize());
    if (ImGui::IsItemHovered()) {
        Gui::showTooltip("Shift+F12 draws the picture at this many times the usual pixel "
                         "density, for slides");
    }
    ImGui::Checkbox("timing in pictures", &next.timingInPictures);
    widgets.note("timing in pictures");
    ImGui::TextWrapped("Renderer: %s, %s", m.renderer.renderer.c_str(), m.renderer.driver.c_str());
    if (m.softwareRenderer) {
        ImGui::PushStyleColor(ImGuiCol_Text, Gui::toneColour(Gui::Tone::Warning));
        ImGui::TextWrapped("%s", softwareRendererNote);
        ImGui::PopStyleColor();
    }
}

void SettingsWindow::stepper(const char* id, const char* name, std::size_t& shown,
                             std::size_t count, int fastStep) {
    // Counted from 1 on screen, from 0 in the choices.
    int number = static_cast<int>(std::min(shown, count - 1)) + 1;
    if (ImGui::InputInt(id, &number, 1, fastStep)) {
        shown = static_cast<std::size_t>(
            std::clamp<std::int64_t>(number, 1, static_cast<std::int64_t>(count)) - 1);
    }
    widgets.note(name);
}

void SettingsWindow::waveRow(Choices& next, const KernelAccess& access) {
    // Where the work group's waves differ the picture shows one at a time, the worst first.
    const std::size_t count = access.waveCount();
    if (count < 2 || access.wavesCostAlike()) {
        return;
    }
    ImGui::AlignTextToFramePadding();
    ImGui::Text("Wave shown:");
    ImGui::SameLine();
    std::size_t shown = access.shownWave();
    stepper("##shownWave", "wave shown", shown, count, 1);
    if (shown != access.shownWave()) {
        next.shownWave = shown;
    }
    ImGui::SameLine();
    const int lanes = access.shape().lanes(access.bankCount());
    const auto first = static_cast<int>(access.firstLaneShown());
    ImGui::Text("of %zu: lanes %d-%d, %d-way%s", count, first, first + lanes - 1,
                access.waveDegrees()[access.shownWave()],
                access.shownWave() == access.worstWave() ? ", the worst" : "");
}

void SettingsWindow::phaseRow(Choices& next, const KernelAccess& access) {
    const std::size_t loads = access.loadCount();
    const RequestAnalysis request =
        access.request(loads == 0 ? 0 : std::min(next.shownLoad, loads - 1));
    const auto count = request.phases().size();
    if (count < 2) {
        return;
    }
    ImGui::AlignTextToFramePadding();
    ImGui::Text("Phase shown:");
    ImGui::SameLine();
    stepper("##shownPhase", "phase shown", next.shownPhase, count, 1);
    ImGui::SameLine();
    const RequestAnalysis::Phase& phase = request.phases()[std::min(next.shownPhase, count - 1)];
    const int last = std::min(phase.firstLane + request.lanesPerPhase(), request.laneCount()) - 1;
    ImGui::Text("of %zu: lanes %d-%d, %s", count, phase.firstLane, last,
                phase.degree == 0   ? "no lane takes part"
                : phase.degree == 1 ? "1 pass"
                                    : (std::to_string(phase.degree) + " passes").c_str());
}

void SettingsWindow::conflictButtons(Choices& next, const KernelAccess& access) {
    // On the banks' row, short: a row more would push the custom index below the window's edge.
    // Named in the widget map as they read: "next conflict" is the shader window's.
    const struct {
        const char* label;
        const char* name;
        bool forward;
    } buttons[] = {{"< conflict", "previous conflict", false},
                   {"conflict >", "next conflict", true}};
    for (const auto& button : buttons) {
        ImGui::SameLine();
        const bool pressed = ImGui::SmallButton(button.label);
        widgets.note(button.label);
        if (ImGui::IsItemHovered()) {
            Gui::showTooltip(std::string(button.name) +
                             ": the nearest load whose banks serve more than one word each, "
                             "around the kernel's loads");
        }
        if (!pressed) {
            continue;
        }
        const std::size_t count = access.loadCount();
        const std::size_t shown = count == 0 ? 0 : std::min(next.shownLoad, count - 1);
        if (const auto found = nextConflictingLoad(access.degrees(), shown, button.forward)) {
            next.shownLoad = *found;
        } else {
            latestNote = "no load of this kernel has a bank conflict";
        }
    }
}

void SettingsWindow::loadStrip(Choices& next, const KernelAccess& access) {
    // One cell a load, or a load group where there are more loads than pixels, coloured by its
    // worst degree as a bank is; a click shows that load.
    const std::vector<int>& degrees = access.degrees();
    const std::size_t count = degrees.size();
    const float width = ImGui::GetContentRegionAvail().x;
    if (count == 0 || width < 1.0f) {
        return;
    }
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float height = ImGui::GetTextLineHeight() * 0.8f;
    ImGui::InvisibleButton("##loads", ImVec2(width, height));
    widgets.note("loads");
    const auto loadAt = [&](float x) {
        const float t = std::clamp((x - origin.x) / width, 0.0f, 1.0f);
        return std::min(static_cast<std::size_t>(t * static_cast<float>(count)), count - 1);
    };
    if (ImGui::IsItemClicked()) {
        next.shownLoad = loadAt(ImGui::GetIO().MousePos.x);
    }
    if (ImGui::IsItemHovered()) {
        const std::size_t load = loadAt(ImGui::GetIO().MousePos.x);
        Gui::showTooltip("load " + groupedNumber(load + 1) + ": " + std::to_string(degrees[load]) +
                         "-way");
    }
    const std::size_t cells = std::min(count, static_cast<std::size_t>(width));
    const float cellWidth = width / static_cast<float>(cells);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    for (std::size_t c = 0; c < cells; ++c) {
        const std::size_t first = c * count / cells;
        const std::size_t end = std::max(first + 1, (c + 1) * count / cells);
        const int worst = *std::max_element(degrees.begin() + static_cast<std::ptrdiff_t>(first),
                                            degrees.begin() + static_cast<std::ptrdiff_t>(end));
        const Rgba colour = degreeColour(worst, next.palette, next.theme);
        const float left = origin.x + static_cast<float>(c) * cellWidth;
        draw->AddRectFilled(
            ImVec2(left, origin.y), ImVec2(left + cellWidth, origin.y + height),
            ImGui::ColorConvertFloat4ToU32(ImVec4(colour.r, colour.g, colour.b, 1.0f)));
    }
    // The load shown, framed in the text colour.
    const std::size_t shown = std::min(next.shownLoad, count - 1);
    const float left = origin.x + static_cast<float>(shown * cells / count) * cellWidth;
    draw->AddRect(ImVec2(left - 1.0f, origin.y - 1.0f),
                  ImVec2(left + cellWidth + 1.0f, origin.y + height + 1.0f),
                  ImGui::GetColorU32(ImGuiCol_Text));
}

void SettingsWindow::scanSection(Choices& next, const Measurements& m) {
    const bool running = m.scan.current.has_value();
    // Width is the custom index's only.
    const bool custom = next.experiment == Experiment::CustomAccess;
    const char* variables[] = {"stride", "base", "width"};
    ImGui::BeginDisabled(running);
    ImGui::SetNextItemWidth(ImGui::CalcTextSize("stride").x + ImGui::GetFrameHeight() * 1.6f);
    ImGui::Combo("##scan variable", &scanVariable, variables, custom ? 3 : 2);
    widgets.note("scan variable");
    if (!custom && scanVariable == 2) {
        scanVariable = 0;
    }
    const float field = ImGui::CalcTextSize("00000").x + ImGui::GetStyle().FramePadding.x * 2.0f;
    for (const auto& [label, text] : {std::pair<const char*, char*>{"from", scanFrom.data()},
                                      {"to", scanTo.data()},
                                      {"step", scanStep.data()}}) {
        ImGui::SameLine();
        ImGui::TextUnformatted(label);
        ImGui::SameLine();
        ImGui::SetNextItemWidth(field);
        ImGui::InputText((std::string("##scan ") + label).c_str(), text, scanFrom.size());
        widgets.note(label);
    }
    ImGui::EndDisabled();
    // Beside the fields where the wider of its two labels fits, else below them: the pane's
    // edge cut "stop scan" to "stop". Either way the button stays where it was when it turns.
    ImGui::SameLine();
    const float widest =
        ImGui::CalcTextSize("stop scan").x + ImGui::GetStyle().FramePadding.x * 2.0f;
    if (ImGui::GetContentRegionAvail().x < widest) {
        ImGui::NewLine();
    }
    if (running) {
        if (ImGui::Button("stop scan")) {
            scanAsk.stop = true;
        }
        widgets.note("stop scan");
    } else {
        if (ImGui::Button("scan")) {
            scanAsk.start = ScanRequest{static_cast<ScanVariable>(scanVariable), scanFrom.data(),
                                        scanTo.data(), scanStep.data()};
        }
        widgets.note("scan");
        if (ImGui::IsItemHovered()) {
            Gui::showTooltip("measures every value from \"from\" to \"to\" one after another, "
                             "each until its answer stands; a step of x2 takes powers of two");
        }
    }
    if (!m.scan.points.empty()) {
        scanChart(next, m.scan, m.renderer);
        if (ImGui::Button("save scan")) {
            scanAsk.save = true;
        }
        widgets.note("save scan");
    }
}

void SettingsWindow::scanChart(Choices& next, const ScanState& scan, const RendererInfo& renderer) {
    const std::vector<ScanPoint>& points = scan.points;
    const float width = ImGui::GetContentRegionAvail().x;
    const float height = ImGui::GetTextLineHeight() * 10.0f;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("##scan chart", ImVec2(width, height));
    widgets.note("scan chart");
    const bool hovered = ImGui::IsItemHovered();
    const bool clicked = ImGui::IsItemClicked();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float line = ImGui::GetTextLineHeight();
    // The plot's area inside the axes' labels: the model's passes on the left axis, the measured
    // ratio on the right one, each to its own scale (passes run to 32, a ratio sits near 1).
    const ImVec2 low(origin.x + line * 2.5f, origin.y + height - line * 1.4f);
    // The key above the plot, the software renderer's note on a line of its own.
    const bool software = isSoftwareRenderer(renderer.renderer);
    const ImVec2 high(origin.x + width - line * 3.0f, origin.y + line * (software ? 2.4f : 1.4f));
    double top = 1.0;
    double ratioLow = 1.0;
    double ratioHigh = 1.0;
    for (const ScanPoint& p : points) {
        top = std::max(top, p.meanPasses);
        if (p.ratio.valid) {
            ratioLow = std::min(ratioLow, p.ratio.hasInterval ? p.ratio.low : p.ratio.ratio);
            ratioHigh = std::max(ratioHigh, p.ratio.hasInterval ? p.ratio.high : p.ratio.ratio);
        }
    }
    top *= 1.1;
    const double ratioSpan = std::max(ratioHigh - ratioLow, 0.02);
    ratioLow = std::max(0.0, ratioLow - ratioSpan * 0.1);
    ratioHigh += ratioSpan * 0.1;
    const auto xOf = [&](std::size_t i) {
        return points.size() == 1 ? (low.x + high.x) / 2.0f
                                  : low.x + (high.x - low.x) * static_cast<float>(i) /
                                                static_cast<float>(points.size() - 1);
    };
    const auto yOf = [&](double v) {
        return low.y - (low.y - high.y) * static_cast<float>(v / top);
    };
    const auto yOfRatio = [&](double v) {
        return low.y -
               (low.y - high.y) * static_cast<float>((v - ratioLow) / (ratioHigh - ratioLow));
    };
    const ImU32 ink = ImGui::GetColorU32(ImGuiCol_Text);
    const ImU32 faint = ImGui::GetColorU32(ImGuiCol_TextDisabled);
    draw->AddLine(ImVec2(low.x, high.y), low, ink);
    draw->AddLine(low, ImVec2(high.x, low.y), ink);
    draw->AddLine(ImVec2(high.x, high.y), ImVec2(high.x, low.y), ink);
    for (const double tick : {0.0, top / 1.1 / 2.0, top / 1.1}) {
        const float y = yOf(tick);
        draw->AddLine(ImVec2(low.x - 3.0f, y), ImVec2(low.x, y), ink);
        const std::string text = significantText(tick, 2);
        draw->AddText(ImVec2(origin.x, y - line / 2.0f), ink, text.c_str());
    }
    for (const double tick : {ratioLow, (ratioLow + ratioHigh) / 2.0, ratioHigh}) {
        const float y = yOfRatio(tick);
        draw->AddLine(ImVec2(high.x, y), ImVec2(high.x + 3.0f, y), ink);
        const std::string text = "\xc3\x97" + significantText(tick, 3);
        draw->AddText(ImVec2(high.x + 4.0f, y - line / 2.0f), ink, text.c_str());
    }
    // Value labels at the ends and in the middle.
    for (const std::size_t i : {std::size_t{0}, points.size() / 2, points.size() - 1}) {
        const std::string text = std::to_string(points[i].value);
        const float x = xOf(i) - ImGui::CalcTextSize(text.c_str()).x / 2.0f;
        draw->AddLine(ImVec2(xOf(i), low.y), ImVec2(xOf(i), low.y + 3.0f), ink);
        draw->AddText(ImVec2(x, low.y + 2.0f), ink, text.c_str());
    }
    const float mark = std::max(
        2.0f, std::min(line * 0.3f, (high.x - low.x) / static_cast<float>(points.size()) / 2.5f));
    for (std::size_t i = 0; i < points.size(); ++i) {
        const ScanPoint& p = points[i];
        const float x = xOf(i);
        // The model's passes per load, a square in the colour of the value's worst degree, once
        // its model is made.
        if (p.modelled) {
            const Rgba c = degreeColour(p.degree, next.palette, next.theme);
            const float y = yOf(p.meanPasses);
            draw->AddRectFilled(ImVec2(x - mark, y - mark), ImVec2(x + mark, y + mark),
                                ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, 1.0f)));
        }
        // The measured ratio, a dot on its interval's bar, faint while it is measured.
        if (p.ratio.valid) {
            const ImU32 colour = p.done ? ink : faint;
            if (p.ratio.hasInterval) {
                draw->AddLine(ImVec2(x, yOfRatio(p.ratio.low)), ImVec2(x, yOfRatio(p.ratio.high)),
                              colour);
            }
            draw->AddCircleFilled(ImVec2(x, yOfRatio(p.ratio.ratio)), mark * 0.8f, colour);
        }
        if (scan.current == i) {
            draw->AddRect(ImVec2(x - mark - 2.0f, high.y), ImVec2(x + mark + 2.0f, low.y), faint);
        }
    }
    draw->AddText(origin, ink, "squares: passes (left); dots: ratio (right)");
    if (software) {
        draw->AddText(ImVec2(origin.x, origin.y + line), ink,
                      (std::string("(") + softwareTimingNote + ")").c_str());
    }
    if (hovered || clicked) {
        // The value nearest the pointer.
        const float px = ImGui::GetIO().MousePos.x;
        std::size_t nearest = 0;
        for (std::size_t i = 1; i < points.size(); ++i) {
            if (std::abs(xOf(i) - px) < std::abs(xOf(nearest) - px)) {
                nearest = i;
            }
        }
        const ScanPoint& p = points[nearest];
        if (clicked) {
            next = withScanValue(next, scan.variable, p.value);
        }
        Gui::showTooltip(
            std::string(scanVariableName(scan.variable)) + " " + std::to_string(p.value) + ": " +
            (p.modelled ? std::to_string(p.degree) + "-way, " + fixedText(p.meanPasses, 2) +
                              " passes per load; "
                        : std::string("model being worked out; ")) +
            (p.ratio.valid
                 ? withTimingNote(answerLine(p.ratio, static_cast<std::size_t>(p.runs), true),
                                  renderer)
                 : std::string("not measured yet")) +
            " (click applies it)");
    }
}

void SettingsWindow::customSection(Selection& selection, Choices& next) {
    int& choice = selection.experiment;
    int& slot = selection.slot;
    if (radio("Custom access", &choice, CustomAccess) &&
        kernelInfo(*kernelOfSlot(slot)).experiment != Experiment::CustomAccess) {
        slot = slotOf(Kernel::CustomShared);
    }
    // One row with its two kernels: the section has to fit below the rest at 768 pixels. A kept
    // index that would fail here stays editable, so that the experiment can be chosen again.
    Choices there = next;
    there.experiment = Experiment::CustomAccess;
    const bool kernelsOff = choice != CustomAccess;
    const bool disabled = kernelsOff && there.blockingFault().empty();
    ImGui::BeginDisabled(kernelsOff);
    ImGui::SameLine();
    radio("shared memory", &slot, slotOf(Kernel::CustomShared));
    ImGui::SameLine();
    radio("storage buffer", &slot, slotOf(Kernel::CustomBuffer));
    ImGui::EndDisabled();
    ImGui::BeginDisabled(disabled);
    ImGui::Indent(kernelIndent());
    ImGui::PushItemWidth(fieldWidth());

    // Text changed from outside (a preset, the settings file) is shown; a rejected text stays
    // in the field to be mended.
    if (next.expression != expression.synced) {
        copyText(next.expression, expression.buffer);
        expression.synced = next.expression;
    }
    ImGui::AlignTextToFramePadding();
    ImGui::Text("index:");
    ImGui::SameLine();
    ImGui::PushItemWidth(-FLT_MIN);
    const bool entered =
        ImGui::InputText("##expression", expression.buffer.data(), expression.buffer.size(),
                         ImGuiInputTextFlags_EnterReturnsTrue);
    widgets.note("index");
    ImGui::PopItemWidth();
    if (entered) {
        confirmExpression(expression.buffer.data(), next);
    }
    ImGui::AlignTextToFramePadding();
    ImGui::Text("width:");
    ImGui::SameLine();
    if (sizeField("##width", width, next.width, maxLocalSize) && !width.note.empty()) {
        latestNote = "width " + next.width.text + ": " + width.note;
    }
    ImGui::SameLine();
    ImGui::PushItemWidth(-FLT_MIN);
    // Every preset in view, however many.
    const bool presetsOpen =
        ImGui::BeginCombo("##presets", "presets", ImGuiComboFlags_HeightLargest);
    widgets.note("presets");
    if (presetsOpen) {
        // A popup is placed once its size is known, the frame after it appears: its items are
        // named from then on.
        const bool placed = !ImGui::IsWindowAppearing();
        for (const IndexPreset& preset : indexPresets) {
            if (ImGui::Selectable(preset.name)) {
                copyText(preset.text, expression.buffer);
                confirmExpression(preset.text, next);
                // A preset is a whole access: its element and what is done with it too.
                if (next.expression == preset.text) {
                    next.elementBits = preset.elementBits;
                    next.access = preset.access;
                }
            }
            if (placed) {
                widgets.note(preset.name);
            }
        }
        ImGui::EndCombo();
    }
    ImGui::PopItemWidth();
    shapeRow(next);
    // The message has its place whether shown or not, so that nothing below moves when it comes
    // or goes and a click lands where it was aimed; a longer one scrolls within it.
    ImGui::BeginChild("##indexMessage", ImVec2(0.0f, 3.0f * ImGui::GetTextLineHeightWithSpacing()),
                      false);
    if (!expression.error.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, Gui::toneColour(Gui::Tone::Failure));
        ImGui::TextWrapped("%s", expression.error.c_str());
        ImGui::PopStyleColor();
    }
    ImGui::EndChild();
    widgets.note("index message");
    ImGui::PopItemWidth();
    ImGui::EndDisabled();
    ImGui::Unindent(kernelIndent());
}

void SettingsWindow::shapeRow(Choices& next) {
    // Below the index and its width: the rows above them are full at 1366 pixels, and a row
    // more there would push the index below the window's edge.
    const float width = 6.0f * ImGui::GetFontSize();
    const bool atomic = next.access == AccessKind::Atomic;
    list("element", next.elementBits,
         {{"32-bit", 32}, {"64-bit", 64, !atomic}, {"128-bit", 128, !atomic}}, width);
    if (ImGui::IsItemHovered()) {
        Gui::showTooltip("each lane accesses a float, vec2 or vec4: the index counts elements");
    }
    ImGui::SameLine();
    int access = static_cast<int>(next.access);
    if (list("access", access,
             {{"load", static_cast<int>(AccessKind::Load)},
              {"store", static_cast<int>(AccessKind::Store)},
              {"atomic", static_cast<int>(AccessKind::Atomic)}},
             width)) {
        next.access = static_cast<AccessKind>(access);
        if (next.access == AccessKind::Atomic && next.elementBits != 32) {
            next.elementBits = 32;
            latestNote = "atomics add to 32-bit uints: the element is 32-bit";
        }
    }
}

void SettingsWindow::confirmExpression(const std::string& text, Choices& next) {
    Choices candidate = next;
    candidate.expression = text;
    expression.error = candidate.expressionFault();
    if (expression.error.empty()) {
        next.expression = text;
        expression.synced = text;
    }
}

void SettingsWindow::answerSection(const Study& study, const Measurements& m, bool paused) {
    const TimingSeries& timings = study.series();
    ImGui::Separator();
    // Room for the answer whether it is there yet or not, so that the sections below stay put
    // as it comes, grows by its interval or goes.
    const float top = ImGui::GetCursorPosY();
    if (paused) {
        ImGui::TextDisabled("measuring paused (F8 resumes)");
    } else if (timings.full()) {
        ImGui::TextDisabled("measuring stopped: the series is full");
    }
    // Only once a step has timed fewer: a new series has timed none yet.
    if (m.dispatchesTimed > 0 && m.dispatchesTimed < m.dispatchesPlanned) {
        ImGui::PushStyleColor(ImGuiCol_Text, Gui::toneColour(Gui::Tone::Warning));
        ImGui::Text("slow kernel: %d of %d dispatches a frame", m.dispatchesTimed,
                    m.dispatchesPlanned);
        ImGui::PopStyleColor();
    }
    const ImVec4 warning = Gui::toneColour(Gui::Tone::Warning);
    if (!m.noWorkGroups.empty()) {
        // Nothing runs: no figure would mean anything.
        ImGui::PushStyleColor(ImGuiCol_Text, warning);
        ImGui::TextWrapped("%s", m.noWorkGroups.c_str());
        ImGui::PopStyleColor();
    }
    // The reference is called conflict-free only where it is, over all of its loads, and said
    // once: a kernel that is its own reference is that reference.
    const bool referenceConflictFree = m.referenceConflictFree();
    if (!referenceConflictFree && m.noWorkGroups.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, warning);
        ImGui::TextWrapped("%s %s",
                           m.selectionIsReference ? "This kernel is its own reference, and it is"
                                                  : "the reference is",
                           notConflictFreeText(m.referencePasses, m.referenceFewestPasses).c_str());
        ImGui::PopStyleColor();
    }
    const char* against = referenceConflictFree ? "the conflict-free time" : "the reference time";
    const RatioEstimate& ratio = timings.ratio();
    if (!m.noWorkGroups.empty()) {
    } else if (m.selectionIsReference) {
        if (referenceConflictFree) {
            ImGui::TextWrapped("This kernel is its own conflict-free reference.");
        }
    } else if (ratio.valid && ratio.hasInterval) {
        // From the paired single dispatches of the kernel and its reference.
        // As many decimals as the interval supports.
        const int decimals = supportedDecimals(ratio);
        ImGui::TextWrapped(
            "%s", withTimingNote("\xc3\x97 " + fixedText(ratio.ratio, decimals) + " " + against,
                                 m.renderer)
                      .c_str());
        ImGui::TextWrapped(
            "95 %% interval %s to %s; reference median %s ms",
            fixedText(ratio.low, decimals).c_str(), fixedText(ratio.high, decimals).c_str(),
            significantText(static_cast<double>(timings.reference().median()), 3).c_str());
    } else if (ratio.valid) {
        ImGui::TextWrapped("%s", withTimingNote("\xc3\x97 " + fixedText(ratio.ratio, 2) + " " +
                                                    against + " (interval after more runs)",
                                                m.renderer)
                                     .c_str());
    } else {
        ImGui::Text("conflict-free reference: no runs yet");
    }
    // The answer at its longest, a ratio and its interval as wrapped at this width and font,
    // and the most any answer took since: a first figure arriving, at any density, moves
    // nothing below (a click meant for "numbers" once landed on the row above it).
    const float wrap = ImGui::GetContentRegionAvail().x;
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    if (wrap != answerWrap || ImGui::GetFontSize() != answerFontSize) {
        answerWrap = wrap;
        answerFontSize = ImGui::GetFontSize();
        const auto wrappedHeight = [&](const std::string& text) {
            return ImGui::CalcTextSize(text.c_str(), nullptr, false, wrap).y + spacing;
        };
        answerHeight = std::max(
            wrappedHeight(withTimingNote("\xc3\x97 0.0000 the conflict-free time", m.renderer)) +
                wrappedHeight("95 % interval 0.0000 to 0.0000; reference median 0.000 ms"),
            3.0f * ImGui::GetTextLineHeightWithSpacing());
    }
    const float used = ImGui::GetCursorPosY() - top;
    answerHeight = std::max(answerHeight, used);
    if (used < answerHeight) {
        ImGui::Dummy(ImVec2(0.0f, answerHeight - used - spacing));
    }
}

void SettingsWindow::historySection(const Study& study, const Measurements& m) {
    const TimingSeries& timings = study.series();
    const bool historyOpen =
        ImGui::TreeNodeEx("History of this series",
                          ImGuiTreeNodeFlags_DefaultOpen | ImGuiTreeNodeFlags_NoTreePushOnOpen);
    widgets.note("History of this series");
    if (historyOpen) {
        if (!m.clockAvailable) {
            ImGui::Text("cycles: not available on this driver");
        } else if (!m.noWorkGroups.empty()) {
            ImGui::Text("cycles: not measured, as no work group runs");
        } else if (!m.clockApplies) {
            ImGui::Text("cycles: not measured for the reductions");
        } else if (study.cyclesPerLoad && study.referenceCyclesPerLoad) {
            ImGui::TextWrapped(
                "%s", withTimingNote("cycles per " + m.loadKind + ": " +
                                         fixedText(*study.cyclesPerLoad, 1) + " (reference " +
                                         fixedText(*study.referenceCyclesPerLoad, 1) +
                                         "), the median latency of one load in one work group "
                                         "running alone",
                                     m.renderer)
                          .c_str());
        } else {
            ImGui::Text("cycles per %s: measuring", m.loadKind.c_str());
        }
        // The last few hundred samples and their distribution.
        constexpr std::size_t shown = 300;
        const auto& samples = timings.kernelSamples();
        const std::size_t first = samples.size() > shown ? samples.size() - shown : 0;
        const int count = static_cast<int>(samples.size() - first);
        const float width = ImGui::GetContentRegionAvail().x;
        ImGui::PlotLines("##samples", samples.data() + first, count, 0, "ms per dispatch", FLT_MAX,
                         FLT_MAX, ImVec2(width, ImGui::GetFontSize() * (60.0f / 13.0f)));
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
                             "distribution", 0.0f, FLT_MAX,
                             ImVec2(width, ImGui::GetFontSize() * (60.0f / 13.0f)));
    }
}

void SettingsWindow::exportHint(const Measurements& m) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::TextWrapped(
        "Ctrl+S saves the series as CSV, F12 the window as PNG, Shift+F12 the picture as PNG and "
        "SVG");
    ImGui::PopStyleColor();
    if (!m.exportMessage.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, Gui::toneColour(m.exportFailed ? Gui::Tone::Failure
                                                                            : Gui::Tone::Success));
        ImGui::TextWrapped("%s", m.exportMessage.c_str());
        ImGui::PopStyleColor();
    }
}

void SettingsWindow::finishedSeries(const Measurements& m) {
    const bool finishedOpen = ImGui::TreeNodeEx(
        "Finished series", ImGuiTreeNodeFlags_DefaultOpen | ImGuiTreeNodeFlags_NoTreePushOnOpen);
    widgets.note("Finished series");
    if (finishedOpen) {
        const auto& entries = m.history.entries();
        if (!entries.empty() && m.softwareRenderer) {
            // Right above the ratios it qualifies.
            ImGui::PushStyleColor(ImGuiCol_Text, Gui::toneColour(Gui::Tone::Warning));
            ImGui::TextWrapped("ratios: %s", softwareTimingNote);
            ImGui::PopStyleColor();
        }
        if (entries.empty()) {
            ImGui::TextDisabled("A change moves the running series here.");
        } else if (ImGui::BeginTable("##series", 4,
                                     ImGuiTableFlags_ScrollY | ImGuiTableFlags_RowBg |
                                         ImGuiTableFlags_BordersInnerH,
                                     ImVec2(0.0f, ImGui::GetFontSize() * (120.0f / 13.0f)))) {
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
                ImGui::TextWrapped("%s", seriesLabel(*it).c_str());
                ImGui::TableNextColumn();
                ImGui::Text("%d", it->steps);
                ImGui::TableNextColumn();
                ImGui::Text("%s ms", significantText(it->stepMedianMs.value_or(0.0), 3).c_str());
                ImGui::TextDisabled("%s-%s",
                                    significantText(it->stepMinMs.value_or(0.0), 3).c_str(),
                                    significantText(it->stepMaxMs.value_or(0.0), 3).c_str());
                ImGui::TableNextColumn();
                // The ratio above its interval, to the digits the interval supports.
                if (it->ratio.valid) {
                    const int decimals = supportedDecimals(it->ratio);
                    ImGui::Text("%s", fixedText(it->ratio.ratio, decimals).c_str());
                    if (it->ratio.hasInterval) {
                        ImGui::TextDisabled("%s-%s", fixedText(it->ratio.low, decimals).c_str(),
                                            fixedText(it->ratio.high, decimals).c_str());
                    }
                } else {
                    ImGui::TextDisabled("-");
                }
            }
            ImGui::EndTable();
        }
    }
}

double SettingsWindow::secondsUntilChange() const {
    double soonest = -1.0;
    for (const SizeField* field : {&localSize, &sharedSize, &width}) {
        const double left = field->noteShownAt + correctionSeconds - ImGui::GetTime();
        if (!field->note.empty() && left > 0.0 && (soonest < 0.0 || left < soonest)) {
            soonest = left;
        }
    }
    return soonest;
}

bool SettingsWindow::sizeField(const char* label, SizeField& field, SizeChoice& size,
                               std::int64_t limit) {
    bool confirmed = false;
    // A size changed elsewhere, or a confirmed one the application did not apply, is shown as
    // it stands.
    if (!field.synced || *field.synced != size.text) {
        copyText(size.text, field.buffer);
        field.synced = size.text;
    }
    field.buffer[4] = '\0';
    const bool entered = ImGui::InputText(label, field.buffer.data(), field.buffer.size(),
                                          ImGuiInputTextFlags_EnterReturnsTrue);
    widgets.note(label);
    if (entered) {
        // All four characters, trailing NULs included: validation cuts at the first non-digit.
        const std::string typed(field.buffer.data(), 4);
        size = validatedSize(typed, limit);
        field.synced = size.text;
        field.note = sizeCorrectionNote(typed, size.text, limit);
        field.noteShownAt = ImGui::GetTime();
        copyText(size.text, field.buffer);
        confirmed = true;
    }
    if (!field.note.empty() && ImGui::GetTime() - field.noteShownAt < correctionSeconds) {
        ImGui::SameLine();
        ImGui::TextColored(ImVec4(1.0f, 0.8f, 0.3f, 1.0f), "%s", field.note.c_str());
    }
    return confirmed;
}

} // namespace tessel
