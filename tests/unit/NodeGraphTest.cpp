#include "gui/NodeGraph.h"

#include <gtest/gtest.h>

namespace tessel {
namespace {

class NodeGraphAt1366x768 : public ::testing::Test {
protected:
    std::vector<GraphNode>& threadNodes() { return graph.threads(); }
    std::vector<GraphNode>& bankNodes() { return graph.banks(); }
    std::vector<EdgeMesh>& edges() { return graph.edges(); }
    FixedSize size{1366, 768};
    NodeGraph graph{size};
};

struct RectCase {
    bool bank;
    int index;
    std::int32_t x, y, width, height;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const RectCase& c, std::ostream* os) {
    *os << std::string(c.bank ? "bank " : "thread ") + std::to_string(c.index);
}

class NodeRects : public NodeGraphAt1366x768, public ::testing::WithParamInterface<RectCase> {};

// Single-precision products truncated edge by edge: these pixel values are the reference.
TEST_P(NodeRects, LieAtTheirPixels) {
    const RectCase& c = GetParam();
    const auto& node = (c.bank ? bankNodes() : threadNodes())[static_cast<std::size_t>(c.index)];
    EXPECT_EQ(node.rect().x(), c.x);
    EXPECT_EQ(node.rect().y(), c.y);
    EXPECT_EQ(node.rect().width(), c.width);
    EXPECT_EQ(node.rect().height(), c.height);
}

INSTANTIATE_TEST_SUITE_P(Reference, NodeRects,
                         ::testing::Values(RectCase{false, 0, 546, 652, 89, 35},
                                           RectCase{false, 1, 546, 614, 89, 34},
                                           RectCase{false, 15, 546, 76, 89, 35},
                                           RectCase{true, 0, 1092, 652, 89, 35}));

TEST_F(NodeGraphAt1366x768, BuildsLabelledNodesWithTheirColours) {
    ASSERT_EQ(threadNodes().size(), 16u);
    ASSERT_EQ(bankNodes().size(), 16u);
    ASSERT_EQ(edges().size(), 16u);
    for (int i = 0; i < 16; ++i) {
        const GraphNode& thread = threadNodes()[static_cast<std::size_t>(i)];
        const GraphNode& bank = bankNodes()[static_cast<std::size_t>(i)];
        EXPECT_EQ(thread.label(), "Thread " + std::to_string(i));
        EXPECT_EQ(thread.windowName(), thread.label());
        EXPECT_EQ(bank.label(), "Bank " + std::to_string(i));
        EXPECT_EQ(thread.index(), i);
        EXPECT_EQ(bank.index(), i);
        EXPECT_EQ(bank.color(), heatPalette[2]);
        EXPECT_FLOAT_EQ(thread.buttonWidth(), 84.692f);
        EXPECT_FLOAT_EQ(thread.buttonHeight(), 29.952f);
    }
    const GraphNode& thread = threadNodes()[0];
    EXPECT_EQ(thread.color(), (Rgba{0.3f, 0.4f, 0.4f, 1.0f}));
    EXPECT_FLOAT_EQ(thread.hoveredColor().r, 0.4f);
    EXPECT_FLOAT_EQ(thread.hoveredColor().g, 0.5f);
    EXPECT_FLOAT_EQ(thread.activeColor().b, 0.6f);
    EXPECT_EQ(thread.activeColor().a, 1.0f);
}

TEST_F(NodeGraphAt1366x768, DerivedColoursAreNotClamped) {
    GraphNode& bank = bankNodes()[3];
    bank.setColor({0.88f, 0.3f, 0.1f, 1.0f});
    EXPECT_FLOAT_EQ(bank.activeColor().r, 1.08f);
    EXPECT_FLOAT_EQ(bank.activeColor().g, 0.5f);
    EXPECT_FLOAT_EQ(bank.activeColor().b, 0.3f);
    EXPECT_EQ(bank.activeColor().a, 1.0f);
}

TEST_F(NodeGraphAt1366x768, EdgesRunFromThreadRightEdgeToBankLeftEdge) {
    const EdgeMesh& edge = edges()[0];
    const auto& c = edge.corners();
    EXPECT_EQ(c[0].x, 635.0f);
    EXPECT_EQ(c[0].y, 673.0f);
    EXPECT_EQ(c[1].x, 635.0f);
    EXPECT_EQ(c[1].y, 665.0f);
    EXPECT_EQ(c[2].x, 1092.0f);
    EXPECT_EQ(c[2].y, 673.0f);
    EXPECT_EQ(c[3].x, 1092.0f);
    EXPECT_EQ(c[3].y, 665.0f);
    const auto data = edge.positionData();
    const float expected[8] = {-0.0703f, 0.7526f, -0.0703f, 0.7318f,
                               0.5988f,  0.7526f, 0.5988f,  0.7318f};
    for (std::size_t k = 0; k < 8; ++k) {
        EXPECT_NEAR(data[k], expected[k], 1e-4f) << k;
    }
    const auto colors = edge.colorData();
    EXPECT_FLOAT_EQ(colors[0], 0.3f);
    EXPECT_FLOAT_EQ(colors[11], heatPalette[2].b);
}

// 32 rows fill the area of 16: the same top edge, half the height, labels still in the boxes.
TEST_F(NodeGraphAt1366x768, ThirtyTwoRowsShareTheArea) {
    graph.build(size, 32);
    ASSERT_EQ(threadNodes().size(), 32u);
    ASSERT_EQ(bankNodes().size(), 32u);
    ASSERT_EQ(edges().size(), 32u);
    EXPECT_EQ(bankNodes()[31].label(), "Bank 31");
    const RelativeRect first = threadNodes()[0].rect();
    const RelativeRect last = threadNodes()[31].rect();
    graph.build(size, 16);
    const RelativeRect& first16 = threadNodes()[0].rect();
    EXPECT_NEAR(first.y() + first.height(), first16.y() + first16.height(), 1);
    EXPECT_GE(last.y(), 70);
    EXPECT_LT(first.height(), 20);
    EXPECT_GE(first.height(), 17);
}

// After a resize nodes follow the new size; edges keep their positions until the next update.
TEST_F(NodeGraphAt1366x768, RelayoutFollowsTheNewSize) {
    const auto before = edges()[0].positionData();
    const FixedSize larger{2732, 1536};
    graph.layout(larger);
    const GraphNode& thread = threadNodes()[0];
    EXPECT_EQ(thread.rect().x(), 1092);
    EXPECT_EQ(thread.rect().y(), 1305);
    EXPECT_NEAR(thread.buttonWidth(), 169.38f, 0.01f);
    EXPECT_EQ(bankNodes()[15].rect().x(), 2185);
    EXPECT_EQ(edges()[0].positionData(), before);
    graph.updateEdges(larger);
    EXPECT_NE(edges()[0].corners()[0].x, 635.0f);
}

} // namespace
} // namespace tessel
