#pragma once

#include "experiments/Choices.h"
#include "experiments/KernelAccess.h"
#include "gui/WidgetMap.h"
#include "measure/Measurements.h"
#include "measure/Study.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace tessel {

// The left-hand panel: experiment and access pattern, the generalized expression's parameters,
// the timings, the sizes compiled into the kernels, and the sections below them (custom index,
// compare and scan, display). It edits a copy of the choices; the
// application applies what changed.
class SettingsWindow {
public:
    // The window's content, drawn between Begin and End of "SettingsWindow", for the choices as
    // they stand; returns them as the user left them in this frame.
    Choices draw(const Choices& current, const Study& study, const Measurements& measurements);
    // Seconds of GUI time until a note shown for a while goes; a negative number when none is
    // shown. A loop that draws only on input wakes up then.
    double secondsUntilChange() const;
    // What validation said of the size confirmed last, once; empty when nothing new was said.
    std::string takeNote() { return std::exchange(latestNote, std::string()); }
    // The labelled widgets of the last frame drawn.
    const WidgetMap& widgetMap() const { return widgets; }
    // What the scan row asked for in the last frame: a scan to start, the one under way to
    // stop, the last one saved; once.
    struct ScanAsk {
        std::optional<ScanRequest> start;
        bool stop = false;
        bool save = false;
    };
    ScanAsk takeScanAsk() { return std::exchange(scanAsk, ScanAsk()); }
    // A shader of the user's own asked for by "open shader", and forgets it; empty for none.
    std::string takeShaderAsk() { return std::exchange(shaderAsk, std::string()); }

private:
    // "open shader": a small button at the first row's right opening a path field and the
    // recent shaders.
    void shaderButton(const Choices& current);
    std::string shaderAsk;
    std::array<char, 1024> shaderPath{};
    // A size field's edit buffer, four characters and a terminating NUL, and what validation
    // changed in the last text confirmed, shown beside it for a few seconds.
    struct SizeField {
        std::array<char, 5> buffer{};
        // The size the buffer was last filled from.
        std::optional<std::string> synced;
        std::string note;
        double noteShownAt = 0.0;
    };

    // The custom index typed into a field: its text until confirmed, and why the last text
    // confirmed was not taken.
    struct ExpressionField {
        // Room past the language's 256 characters, so that a longer text is told so.
        std::array<char, 320> buffer{};
        std::string synced;
        std::string error;
    };

    // The two numbers the radio buttons edit, as they always have: the experiment and the
    // kernel's slot.
    struct Selection {
        int experiment;
        int slot;
    };

    // A radio button, named in the widget map.
    bool radio(const char* label, int* value, int button);
    // One entry of a small list of choices.
    struct ListItem {
        const char* label;
        int value;
        bool enabled = true;
    };
    // "name:" and a combo of the items, named in the widget map (the items once the list is
    // placed); returns whether an item was picked into value. A compact one is no taller than a
    // line of text.
    bool list(const char* name, int& value, const std::vector<ListItem>& items, float width,
              bool compact = false);
    // The window's sections, top to bottom.
    void reductionSection(Selection& selection, const Choices& current);
    // The N-body kernels and the generalized expression's base and stride.
    void nBodySection(Selection& selection, Choices& next);
    void bufferSection(Selection& selection);
    void statisticsSection(const TimingSeries& timings, Choices& next);
    // "pause" or "resume", beside the average time.
    void pauseButton(Choices& next, const TimingSeries& timings);
    void sizeSection(Choices& next);
    // The banks, the wave and the load and phase shown.
    void architectureSection(Choices& next, const Study& study);
    // A collapsible section, opened as the choices keep it; one just opened is scrolled into
    // view at its end.
    bool beginSection(const char* label, bool& open);
    void endSection(const char* label);
    std::string revealing;
    float sectionTop = 0.0f;
    // The answer's room: its longest form, or the most it has taken, at the width and font it
    // was wrapped with.
    float answerHeight = 0.0f;
    float answerWrap = -1.0f;
    float answerFontSize = -1.0f;
    // "pin as A" or "unpin A".
    void compareRow(Choices& next);
    // The palette, the numbers, the theme, what the exported pictures hold, the renderer.
    void displaySection(Choices& next, const Measurements& measurements);
    // "< conflict" and "conflict >", on the banks' row: the previous and next conflicting load.
    void conflictButtons(Choices& next, const KernelAccess& access);
    // The kernel's loads in a strip of cells coloured by degree, below the load shown.
    void loadStrip(Choices& next, const KernelAccess& access);
    // The fourth experiment: the kernel, its element and access, its index and the block's row
    // width.
    void customSection(Selection& selection, Choices& next);
    // The element and the access kind of the custom kernels.
    void shapeRow(Choices& next);
    // A field with - and + that picks one of count things, shown counted from 1; count > 0.
    void stepper(const char* id, const char* name, std::size_t& shown, std::size_t count,
                 int fastStep);
    // The phase of the load shown, where a request takes more than one.
    void waveRow(Choices& next, const KernelAccess& access);
    void phaseRow(Choices& next, const KernelAccess& access);
    // Takes the text as the choices' expression where it parses and every thread has a value;
    // otherwise says why under the field.
    void confirmExpression(const std::string& text, Choices& next);
    // The warnings of what is measured and the ratio to the reference, always in view.
    void answerSection(const Study& study, const Measurements& measurements, bool paused);
    // The cycles and the samples of the running series, and the series finished before it.
    void historySection(const Study& study, const Measurements& measurements);
    void finishedSeries(const Measurements& measurements);
    // Which keys save what, and what the last save said.
    void exportHint(const Measurements& measurements);
    // "scan": a variable over a range of values, measured one after another, and its chart.
    void scanSection(Choices& next, const Measurements& measurements);
    // The scan's values: the model's passes per load and the measured ratio with its interval;
    // a click applies the value.
    void scanChart(Choices& next, const ScanState& scan, const RendererInfo& renderer);
    // The field for one size; Enter confirms its text, which validation may change. Returns
    // whether it was confirmed in this frame.
    bool sizeField(const char* label, SizeField& field, SizeChoice& size, std::int64_t limit);

    SizeField localSize;
    SizeField sharedSize;
    SizeField width;
    ExpressionField expression;
    std::string latestNote;
    // The scan row's variable and texts, as edited.
    int scanVariable = 0;
    std::array<char, 16> scanFrom{"0"};
    std::array<char, 16> scanTo{"8"};
    std::array<char, 16> scanStep{"1"};
    ScanAsk scanAsk;
    WidgetMap widgets;
};

} // namespace tessel
