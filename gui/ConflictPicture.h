#pragma once

#include "experiments/TraceSummary.h"
#include "gui/Color.h"
#include "gui/NodeGraph.h"
#include "gui/Palette.h"
#include "gui/PictureFrame.h"
#include "platform/SizeSource.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tessel {

// How a picture shows a request, apart from the request itself.
struct PictureLook {
    Palette palette = Palette::Classic;
    // The boxes show the word a thread reads and the words a bank serves.
    bool numbers = false;
    Theme theme = Theme::Dark;
    // The phase of the request shown, where it takes more than one.
    std::size_t phase = 0;
};

// The picture of one request of any trace, in the frame it is given: one band from each thread
// to each bank its words fall in, each bank coloured by the distinct words it serves (for atomics,
// the updates it takes); where a request is served in phases, the lanes of one phase at a time;
// the caption its source wrote, with the lanes shown; a legend, and tooltips on the nodes, with
// what the source notes of each thread. It models nothing itself.
class ConflictPicture {
public:
    // An empty picture of 16 rows in the frame; show gives it a request.
    explicit ConflictPicture(const SizeSource& size, PictureFrame frame = {});

    // Draws the request anew; builds the node graph anew when the bank count differs from its
    // rows or the lanes shown from its threads.
    void show(const ShownRequest& shown, const PictureLook& look, const SizeSource& size);
    // Lays the nodes out for a new size; the bands follow at the next show.
    void layout(const SizeSource& size);
    // Moves the picture into another frame; the bands follow at the next show.
    void setFrame(const SizeSource& size, PictureFrame frame) {
        nodes.setFrame(size, std::move(frame));
    }

    // The request shown, by its place among its wave's, and its phase shown.
    std::size_t load() const { return shownLoad; }
    std::size_t phase() const { return shownPhase; }
    // The legend's heading: what a bank's count counts.
    const char* legendHeading() const;
    const std::string& caption() const { return text; }
    const NodeGraph& graph() const { return nodes; }
    const PictureFrame& frame() const { return nodes.frame(); }
    // Changes whenever the bands do, for a renderer that keeps them on the GPU.
    std::uint64_t bandsVersion() const { return version; }

    // Where the picture stands: its frame's span of the client area, at full height.
    RelativeRect area(const SizeSource& size) const;
    // The caption strip above the top row, and the legend right of the bank column.
    RelativeRect captionArea(const SizeSource& size) const;
    RelativeRect legendArea(const SizeSource& size) const;
    // The legend's entries for the load shown, fewest words first.
    std::vector<LegendEntry> legend() const;

    // The caption strip above the picture, the legend right of the bank column and the node
    // panels, as GUI windows of their own.
    // The caption, then the answer given, if any, below it; returns where the text ends, in
    // pixels from the client area's top.
    float drawCaption(const SizeSource& size, int windowFlags,
                      const std::string& answer = {}) const;
    void drawLegend(const SizeSource& size, int windowFlags) const;
    void drawNodes(const SizeSource& size, int windowFlags) const;

private:
    NodeGraph nodes;
    int bankCount = nodesPerColumn;
    std::size_t shownLoad = 0;
    std::size_t shownPhase = 0;
    AccessKind kind = AccessKind::Load;
    std::string text;
    std::uint64_t version = 0;
    Palette palette = Palette::Classic;
    Theme theme = Theme::Dark;
};

} // namespace tessel
