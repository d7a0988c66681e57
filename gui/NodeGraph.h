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

constexpr int nodesPerColumn = 16;
constexpr int edgeCount = 31;

extern const std::array<Rgba, 17> distinctPalette;
extern const std::array<Rgba, 16> heatPalette;

// Built once; nodes and edges refer to each other by address, so the containers never change
// size after buildNodeGraph.
std::vector<GraphNode>& threadNodes();
std::vector<GraphNode>& bankNodes();
std::vector<EdgeMesh>& edges();

// 16 thread nodes, 16 bank nodes, then edges 0..15 (thread i to bank i) and 16..30 (thread i to
// bank i + 1). Replaces any earlier graph.
void buildNodeGraph(const SizeSource& size);
// Geometry and colours of edges 0..15; edges 16..30 never change.
void updateEdges(const SizeSource& size);
void updateNodeLayout(const SizeSource& size);

} // namespace tessel
