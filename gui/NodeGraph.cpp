#include "gui/NodeGraph.h"

#include <string>

namespace tessel {

const std::array<Rgba, 17> distinctPalette = {{
    {0.5f, 0.0f, 0.0f, 1.0f},
    {0.67f, 0.43f, 0.17f, 1.0f},
    {0.0f, 0.5f, 0.5f, 1.0f},
    {0.0f, 0.0f, 0.5f, 1.0f},
    {0.9f, 0.09f, 0.29f, 1.0f},
    {0.96f, 0.51f, 0.19f, 1.0f},
    {0.666f, 0.58f, 0.09f, 1.0f},
    {0.23f, 0.71f, 0.29f, 1.0f},
    {0.27f, 0.64f, 0.64f, 1.0f},
    {0.0f, 0.51f, 0.78f, 1.0f},
    {0.94f, 0.2f, 0.9f, 1.0f},
    {0.7f, 0.55f, 0.48f, 1.0f},
    {0.5f, 0.5f, 0.38f, 1.0f},
    {0.47f, 0.7f, 0.56f, 1.0f},
    {0.66f, 0.55f, 0.7f, 1.0f},
    {0.2f, 0.2f, 0.2f, 1.0f},
    {0.3f, 0.4f, 0.4f, 1.0f},
}};

const std::array<Rgba, 16> heatPalette = {{
    {0.1f, 0.1f, 0.1f, 1.0f},
    {0.22f, 0.55f, 0.016f, 1.0f},
    {0.79f, 0.71f, 0.09f, 1.0f},
    {0.79f, 0.6f, 0.09f, 1.0f},
    {0.84f, 0.5f, 0.09f, 1.0f},
    {0.84f, 0.4f, 0.09f, 1.0f},
    {0.84f, 0.4f, 0.09f, 1.0f},
    {0.84f, 0.4f, 0.09f, 1.0f},
    {0.86f, 0.3f, 0.09f, 1.0f},
    {0.88f, 0.3f, 0.1f, 1.0f},
    {0.88f, 0.3f, 0.1f, 1.0f},
    {0.85f, 0.3f, 0.07f, 1.0f},
    {0.83f, 0.2f, 0.05f, 1.0f},
    {0.83f, 0.1f, 0.05f, 1.0f},
    {0.79f, 0.01f, 0.0f, 1.0f},
    {0.79f, 0.01f, 0.0f, 1.0f},
}};

std::vector<GraphNode>& threadNodes() {
    static std::vector<GraphNode> nodes;
    return nodes;
}

std::vector<GraphNode>& bankNodes() {
    static std::vector<GraphNode> nodes;
    return nodes;
}

std::vector<EdgeMesh>& edges() {
    static std::vector<EdgeMesh> meshes;
    return meshes;
}

namespace {

void buildColumn(std::vector<GraphNode>& column, const SizeSource& size, const char* prefix,
                 float left, Rgba color) {
    column.clear();
    column.reserve(nodesPerColumn);
    for (int i = 0; i < nodesPerColumn; ++i) {
        const float bottom = topRowY - static_cast<float>(i) * rowStep;
        const RelativeRect rect(size, left, bottom, nodeWidth + left, nodeHeight + bottom);
        column.emplace_back(prefix + std::to_string(i), color, rect, size, i);
    }
}

} // namespace

void buildNodeGraph(const SizeSource& size) {
    edges().clear();
    buildColumn(threadNodes(), size, "Thread ", threadColumnX, distinctPalette[16]);
    buildColumn(bankNodes(), size, "Bank ", 2.0f * threadColumnX, heatPalette[2]);
    auto& meshes = edges();
    meshes.reserve(edgeCount);
    for (int i = 0; i < nodesPerColumn; ++i) {
        meshes.emplace_back(threadNodes()[i], bankNodes()[i], size);
    }
    for (int i = 0; i + 1 < nodesPerColumn; ++i) {
        meshes.emplace_back(threadNodes()[i], bankNodes()[i + 1], size);
    }
}

void updateEdges(const SizeSource& size) {
    auto& meshes = edges();
    for (int i = 0; i < nodesPerColumn && i < static_cast<int>(meshes.size()); ++i) {
        meshes[i].updateGeometry(size);
        meshes[i].updateColors();
    }
}

void updateNodeLayout(const SizeSource& size) {
    for (auto* column : {&threadNodes(), &bankNodes()}) {
        for (GraphNode& node : *column) {
            node.rect().update(size);
            node.updateButtonSize(size);
        }
    }
}

} // namespace tessel
