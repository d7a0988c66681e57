#pragma once

#include "gui/Palette.h"
#include "gui/WidgetMap.h"
#include "inspect/SiteView.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tessel {

// What the shader window shows: the file's source, its last good inspection (none before the
// first), the compiler's errors by line, and which site and request are in the picture.
struct ShaderView {
    std::string path;
    // The session's own, not copied for a frame.
    const std::vector<std::string>* lines = nullptr;
    const Inspection* inspection = nullptr;
    // Counts the inspections taken: what is worked out from one is kept until the next.
    std::uint64_t inspected = 0;
    // A compiler's error by its line (0 where it names none), with the compiler's text.
    std::map<int, std::string> errors;
    // The inspection shown is of an earlier save: the last one did not compile or run.
    bool stale = false;
    bool running = false;
    std::optional<std::size_t> site;
    // The request shown among the site's, and how many it has.
    std::size_t place = 0;
    std::size_t requests = 0;
    Palette palette = Palette::Classic;
    Theme theme = Theme::Dark;
};

// What the user asked of the window this frame.
struct ShaderAsk {
    std::optional<std::size_t> site;
    std::optional<std::size_t> place;
    bool worst = false;
    bool nextConflict = false;
    bool reload = false;
    // A uniform's or constant's value edited and entered: the next run's.
    std::optional<InspectInput> input;
};

// The window of the user's own shader: the source with line numbers, beside each line with a
// shared access a cell in its worst degree's colour with its excess passes (hovering names the
// sites and their figures), a compiler's error at its line; the sites table, sortable; and the
// stepper over the chosen site's requests with "worst" and "next conflict". Draws inside the
// current ImGui window; it owns none of the choices.
class ShaderWindow {
public:
    ShaderAsk draw(const ShaderView& view);
    const WidgetMap& widgetMap() const { return widgets; }

private:
    void drawSource(const ShaderView& view, ShaderAsk& ask);
    void drawSites(const ShaderView& view, ShaderAsk& ask);
    void drawStepper(const ShaderView& view, ShaderAsk& ask);
    void drawInputs(const ShaderView& view, ShaderAsk& ask);

    WidgetMap widgets;
    // Of the inspection last taken: each line's figures and the sites table's order (indices
    // into its sites), kept between frames.
    std::uint64_t worked = 0;
    std::map<int, LineFigures> byLine;
    std::vector<std::size_t> order;
    bool sortWanted = true;
    bool scrollToSite = true;
    // The inputs' fields as typed, by kind and name; reset to the run's values by a new run.
    std::map<std::string, std::array<char, 64>> inputFields;
    std::optional<std::size_t> lastSite;
};

} // namespace tessel
