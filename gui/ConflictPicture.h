#pragma once

#include "experiments/Choices.h"
#include "experiments/KernelAccess.h"
#include "gui/Color.h"
#include "gui/NodeGraph.h"
#include "platform/SizeSource.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tessel {

// The picture of the bank-conflict model for the chosen kernel, one load at a time: one band
// from each thread to the bank of the word it reads, each bank coloured by the distinct words it
// serves, a caption that says the degree and its cost (and the whole kernel's, where loads
// differ), a legend, and tooltips on the nodes.
class ConflictPicture {
public:
    // The picture of the choices.
    ConflictPicture(const SizeSource& size, const Choices& choices);

    // Draws the picture anew for the choices; builds the node graph anew when the bank count
    // differs from its rows.
    void show(const Choices& choices, const SizeSource& size);
    // Lays the nodes out for a new size; the bands follow at the next show.
    void layout(const SizeSource& size);

    // The model the picture shows.
    const KernelAccess& access() const { return model; }
    // The load shown, within the kernel's loads.
    std::size_t load() const { return shownLoad; }
    const std::string& caption() const { return text; }
    const NodeGraph& graph() const { return nodes; }
    // Changes whenever the bands do, for a renderer that keeps them on the GPU.
    std::uint64_t bandsVersion() const { return version; }

    // The caption strip above the picture, the legend right of the bank column and the node
    // panels, as GUI windows of their own.
    void drawCaption(const SizeSource& size, int windowFlags) const;
    void drawLegend(const SizeSource& size, int windowFlags) const;
    void drawNodes(const SizeSource& size, int windowFlags) const;

private:
    NodeGraph nodes;
    KernelAccess model;
    std::optional<KernelParameters> modelledFrom;
    Kernel modelledKernel = Kernel::NBodyGeneralized;
    std::size_t shownLoad = 0;
    std::string text;
    std::uint64_t version = 0;
    Palette palette = Palette::Classic;
    // The words each bank serves in the load shown, for the legend.
    std::vector<int> degreesShown;
};

} // namespace tessel
