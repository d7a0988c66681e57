#pragma once

#include "gui/Color.h"
#include "gui/EdgeMesh.h"
#include "gui/GraphNode.h"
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

// Nodes and edges refer to each other by address: the node containers change size only in
// buildNodeGraph, which first drops every edge.
std::vector<GraphNode>& threadNodes();
std::vector<GraphNode>& bankNodes();
std::vector<EdgeMesh>& edges();

// rows thread nodes (16 or 32), as many bank nodes, and edge i from thread i to bank i.
// Replaces any earlier graph.
void buildNodeGraph(const SizeSource& size, int rows = nodesPerColumn);
// Geometry and colours of every edge from its end nodes.
void updateEdges(const SizeSource& size);
void updateNodeLayout(const SizeSource& size);

} // namespace tessel
