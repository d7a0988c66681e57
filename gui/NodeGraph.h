#pragma once

#include "gui/Color.h"
#include "gui/EdgeMesh.h"
#include "gui/GraphNode.h"
#include "gui/PictureFrame.h"
#include "platform/SizeSource.h"

#include <array>
#include <vector>

namespace tessel {

// Layout, as fractions of the client area.
constexpr float nodeWidth = 0.065f;
constexpr float nodeHeight = 0.045f;
constexpr float rowStep = 0.05f;
constexpr float threadColumnX = 0.4f;
constexpr float topRowY = 0.85f;

// Rows with 16 banks; with 32 the rows are half as tall and twice as many in the same area.
constexpr int nodesPerColumn = 16;
constexpr float nodeHeight32 = 0.0235f;
constexpr float rowStep32 = 0.025f;

extern const std::array<Rgba, 17> distinctPalette;
extern const std::array<Rgba, 16> heatPalette;

// Which lanes the thread column shows: count lanes from firstLane, each as tall as span bank
// rows (a lane whose element covers span words). The default: one lane a row, as many as rows.
struct ThreadLayout {
    int count = -1;
    int span = 1;
    int firstLane = 0;
    // The work group's thread number of the wave's lane 0: a later wave's boxes are named by
    // their threads, not their lanes.
    int firstThread = 0;
    bool operator==(const ThreadLayout& o) const {
        return count == o.count && span == o.span && firstLane == o.firstLane &&
               firstThread == o.firstThread;
    }
    bool operator!=(const ThreadLayout& o) const { return !(*this == o); }
};

// The boxes of the picture, a column of threads and a column of banks, and the bands between
// them. Edges refer to nodes by address: the node columns change only in build, which first
// drops every edge, and the graph is neither copied nor moved.
class NodeGraph {
public:
    // rows thread nodes (16 or 32), as many bank nodes, and edge i from thread i to bank i, in
    // the frame given.
    explicit NodeGraph(const SizeSource& size, int rows = nodesPerColumn, PictureFrame frame = {})
        : where(std::move(frame)) {
        build(size, rows);
    }
    NodeGraph(const NodeGraph&) = delete;
    NodeGraph& operator=(const NodeGraph&) = delete;

    // Replaces the graph with a new one of that many bank rows, and threads as laid out.
    void build(const SizeSource& size, int rows, ThreadLayout threads = {});
    // Moves the graph into another frame: the nodes are built anew there, the edges wait for the
    // next picture.
    void setFrame(const SizeSource& size, PictureFrame frame) {
        where = std::move(frame);
        build(size, rows(), lanes);
    }
    // Geometry and colours of every edge from its end nodes.
    void updateEdges(const SizeSource& size);
    // Every node's place and button for the size; the edges wait for updateEdges.
    void layout(const SizeSource& size);

    std::vector<GraphNode>& threads() { return threadColumn; }
    const std::vector<GraphNode>& threads() const { return threadColumn; }
    std::vector<GraphNode>& banks() { return bankColumn; }
    const std::vector<GraphNode>& banks() const { return bankColumn; }
    std::vector<EdgeMesh>& edges() { return meshes; }
    const std::vector<EdgeMesh>& edges() const { return meshes; }
    // Bank rows.
    int rows() const { return static_cast<int>(bankColumn.size()); }
    const ThreadLayout& threadLayout() const { return lanes; }
    const PictureFrame& frame() const { return where; }

private:
    PictureFrame where;
    ThreadLayout lanes;
    std::vector<GraphNode> threadColumn;
    std::vector<GraphNode> bankColumn;
    std::vector<EdgeMesh> meshes;
};

} // namespace tessel
