#include "gui/NodeGraph.h"

#include <algorithm>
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

namespace {

// rows: the column's rows (16 or 32); the nodes are laid out as the layout says, node i indexed
// firstLane + i and named firstThread + firstLane + i.
void buildColumn(std::vector<GraphNode>& column, const SizeSource& size, const char* prefix,
                 float left, Rgba color, int rows, const ThreadLayout& layout,
                 const PictureFrame& frame) {
    column.clear();
    const int count = layout.count < 0 ? rows : layout.count;
    const int span = std::max(1, layout.span);
    column.reserve(static_cast<std::size_t>(count));
    const bool compact = rows > nodesPerColumn;
    const float height = compact ? nodeHeight32 : nodeHeight;
    const float step = compact ? rowStep32 : rowStep;
    // The compact rows share the top edge of the 16-row column.
    const float top = topRowY + nodeHeight;
    const auto rowBottom = [&](int row) {
        return compact ? top - height - static_cast<float>(row) * step
                       : topRowY - static_cast<float>(row) * step;
    };
    for (int i = 0; i < count; ++i) {
        // A node of several rows reaches from the top of its first to the bottom of its last.
        const float bottom = rowBottom(i * span + span - 1);
        const float tall = span == 1 ? height : rowBottom(i * span) + height - bottom;
        const RelativeRect rect(size, frame.x(left), bottom, frame.x(nodeWidth + left),
                                tall + bottom);
        const int index = layout.firstLane + i;
        const std::string label = prefix + std::to_string(layout.firstThread + index);
        column.emplace_back(label, frame.id(label), color, rect, size, index, tall,
                            frame.width(nodeWidth));
    }
}

} // namespace

void NodeGraph::build(const SizeSource& size, int rows, ThreadLayout threads) {
    meshes.clear();
    lanes = threads;
    buildColumn(threadColumn, size, "Thread ", threadColumnX, distinctPalette[16], rows, threads,
                where);
    buildColumn(bankColumn, size, "Bank ", 2.0f * threadColumnX, heatPalette[2], rows, {}, where);
    const std::size_t pairs = std::min(threadColumn.size(), bankColumn.size());
    meshes.reserve(pairs);
    for (std::size_t i = 0; i < pairs; ++i) {
        meshes.emplace_back(threadColumn[i], bankColumn[i], size);
    }
}

void NodeGraph::updateEdges(const SizeSource& size) {
    for (EdgeMesh& mesh : meshes) {
        mesh.updateGeometry(size);
        mesh.updateColors();
    }
}

void NodeGraph::layout(const SizeSource& size) {
    for (auto* column : {&threadColumn, &bankColumn}) {
        for (GraphNode& node : *column) {
            node.rect().update(size);
            node.updateButtonSize(size);
        }
    }
}

} // namespace tessel
