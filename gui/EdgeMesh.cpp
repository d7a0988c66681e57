#include "gui/EdgeMesh.h"

namespace tessel {

EdgeMesh::EdgeMesh(const GraphNode& from, const GraphNode& to, const SizeSource& size)
    : fromNode(&from), toNode(&to) {
    updateGeometry(size);
    updateColors();
}

void EdgeMesh::updateGeometry(const SizeSource& size) {
    const RelativeRect& f = fromNode->rect();
    const RelativeRect& t = toNode->rect();
    // Eight pixels thick at the usual density, and as much thicker as the text on a denser
    // screen. Halving happens in integers before the conversion to float.
    const float thickness = 8.0f * size.scale();
    const float half = thickness / 2.0f;
    const auto fromX = static_cast<float>(f.x() + f.width());
    const float fromY = static_cast<float>(f.y() + f.height() / 2) + half;
    const auto toX = static_cast<float>(t.x());
    const float toY = static_cast<float>(t.y() + t.height() / 2) + half;
    pixelCorners = {Point{fromX, fromY}, Point{fromX, fromY - thickness}, Point{toX, toY},
                    Point{toX, toY - thickness}};
    const auto w = static_cast<float>(size.width());
    const auto h = static_cast<float>(size.height());
    for (std::size_t k = 0; k < pixelCorners.size(); ++k) {
        ndcPositions[k] = {2.0f * pixelCorners[k].x / w - 1.0f,
                           2.0f * pixelCorners[k].y / h - 1.0f};
    }
}

void EdgeMesh::updateColors() {
    const Rgba& f = fromNode->color();
    const Rgba& t = toNode->color();
    vertexColors = {{{f.r, f.g, f.b}, {f.r, f.g, f.b}, {t.r, t.g, t.b}, {t.r, t.g, t.b}}};
}

std::array<float, 8> EdgeMesh::positionData() const {
    std::array<float, 8> data{};
    for (std::size_t k = 0; k < 4; ++k) {
        data[2 * k] = ndcPositions[k].x;
        data[2 * k + 1] = ndcPositions[k].y;
    }
    return data;
}

std::array<float, 12> EdgeMesh::colorData() const {
    std::array<float, 12> data{};
    for (std::size_t k = 0; k < 4; ++k) {
        for (std::size_t c = 0; c < 3; ++c) {
            data[3 * k + c] = vertexColors[k][c];
        }
    }
    return data;
}

} // namespace tessel
