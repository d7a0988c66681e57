#pragma once

#include "gui/GraphNode.h"
#include "platform/SizeSource.h"

#include <array>

namespace tessel {

// A band from a thread box to a bank box as four coloured vertices, ready for a triangle strip.
// Vertex order: thread end upper, thread end lower, bank end upper, bank end lower.
class EdgeMesh {
public:
    struct Point {
        float x;
        float y;
    };

    EdgeMesh(const GraphNode& from, const GraphNode& to, const SizeSource& size);

    void updateGeometry(const SizeSource& size);
    void updateColors();

    std::array<float, 8> positionData() const;
    std::array<float, 12> colorData() const;
    const std::array<Point, 4>& corners() const { return pixelCorners; }
    const std::array<Point, 4>& positions() const { return ndcPositions; }
    const GraphNode& from() const { return *fromNode; }
    const GraphNode& to() const { return *toNode; }

private:
    const GraphNode* fromNode;
    const GraphNode* toNode;
    std::array<Point, 4> pixelCorners{};
    std::array<Point, 4> ndcPositions{};
    std::array<std::array<float, 3>, 4> vertexColors{};
};

} // namespace tessel
