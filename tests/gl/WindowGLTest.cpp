#include "GlEnvironment.h"

#include "platform/Gl.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace tessel::test {
namespace {

std::array<GLint, 4> viewport() {
    std::array<GLint, 4> v{};
    glGetIntegerv(GL_VIEWPORT, v.data());
    return v;
}

// Restores size, cursor and handlers after each case.
class WindowTest : public ::testing::Test {
protected:
    void TearDown() override {
        window.onResize = nullptr;
        window.onCursorMove = nullptr;
        window.onKeyPress = nullptr;
        window.onKeyRelease = nullptr;
        window.onScroll = nullptr;
        window.resize(1366, 768);
        window.moveCursor(0, 767);
    }
    Window& window = glWindow();
};

TEST_F(WindowTest, ASecondWindowIsRefusedAndTheFirstKeepsWorking) {
    try {
        Window second(WindowSettings{});
        FAIL() << "a second window was built";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Only one instance of Window should be open to work properly");
    }
    EXPECT_EQ(Window::instance, &window);
    EXPECT_EQ(window.width(), 1366u);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_NE(glfwGetCurrentContext(), nullptr);
}

TEST_F(WindowTest, ZeroSizesChangeNothing) {
    int calls = 0;
    window.onResize = [&calls](int, int) { ++calls; };
    const auto before = viewport();
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{0, 0}, {0, 300}, {300, 0}}) {
        window.resize(w, h);
    }
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(window.width(), 1366u);
    EXPECT_EQ(window.height(), 768u);
    EXPECT_EQ(viewport(), before);
}

TEST_F(WindowTest, ResizeStoresTheSizeSetsTheViewportAndCallsTheHandler) {
    std::vector<std::pair<int, int>> calls;
    window.onResize = [&](int w, int h) {
        // The size is stored before the handler runs.
        EXPECT_EQ(window.width(), static_cast<std::uint64_t>(w));
        calls.emplace_back(w, h);
    };
    window.resize(640, 480);
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{640, 480}}));
    EXPECT_EQ(viewport(), (std::array<GLint, 4>{0, 0, 640, 480}));
}

struct CursorCase {
    double x, y;
    std::uint64_t column, row;
    float ndcX, ndcY;
};

class CursorTest : public WindowTest, public ::testing::WithParamInterface<CursorCase> {};

// Rows count from the bottom; positions outside the client area clamp to the edge pixels.
TEST_P(CursorTest, ClampsAndConverts) {
    const CursorCase& c = GetParam();
    window.moveCursor(c.x, c.y);
    EXPECT_EQ(window.cursorColumn(), c.column);
    EXPECT_EQ(window.cursorRow(), c.row);
    EXPECT_FLOAT_EQ(window.cursorNdcX(), c.ndcX);
    EXPECT_FLOAT_EQ(window.cursorNdcY(), c.ndcY);
}

INSTANTIATE_TEST_SUITE_P(
    Positions, CursorTest,
    ::testing::Values(CursorCase{0, 0, 0, 767, -1.0f, 1.0f},
                      CursorCase{1365, 767, 1365, 0, 1.0f, -1.0f},
                      CursorCase{-40.5, -10, 0, 767, -1.0f, 1.0f},
                      CursorCase{5000, 9000, 1365, 0, 1.0f, -1.0f},
                      CursorCase{682.9, 383.2, 682, 384, 682.0f / 1365.0f * 2.0f - 1.0f,
                                 384.0f / 767.0f * 2.0f - 1.0f},
                      CursorCase{1e300, -1e300, 1365, 767, 1.0f, 1.0f},
                      CursorCase{std::nan(""), std::nan(""), 0, 767, -1.0f, 1.0f}));

TEST_F(WindowTest, CursorHandlerGetsPositionAndChangeOnlyWhenThePixelChanges) {
    window.moveCursor(0, 767);
    std::vector<std::array<float, 4>> calls;
    window.onCursorMove = [&](float x, float y, float dx, float dy) {
        calls.push_back({x, y, dx, dy});
    };
    window.moveCursor(0.7, 767.2);
    EXPECT_TRUE(calls.empty());
    window.moveCursor(1365, 0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::array<float, 4>{1.0f, 1.0f, 2.0f, 2.0f}));
}

TEST_F(WindowTest, AStoredPositionBeyondASmallerSizeGivesTheEdge) {
    window.moveCursor(1365, 0);
    window.resize(683, 384);
    EXPECT_EQ(window.cursorNdcX(), 1.0f);
    EXPECT_EQ(window.cursorNdcY(), 1.0f);
}

// GLFW returns the callback it replaces, which gives the Window's own callbacks to drive.
TEST_F(WindowTest, KeyAndScrollEventsReachTheirSlots) {
    GLFWwindow* handle = window.glfwHandle();
    const GLFWkeyfun key = glfwSetKeyCallback(handle, nullptr);
    glfwSetKeyCallback(handle, key);
    const GLFWscrollfun scroll = glfwSetScrollCallback(handle, nullptr);
    glfwSetScrollCallback(handle, scroll);
    ASSERT_NE(key, nullptr);
    ASSERT_NE(scroll, nullptr);

    std::vector<std::pair<char, int>> keys;
    window.onKeyPress = [&](Window::Key k) { keys.emplace_back('p', static_cast<int>(k)); };
    window.onKeyRelease = [&](Window::Key k) { keys.emplace_back('r', static_cast<int>(k)); };
    key(handle, GLFW_KEY_A, 0, GLFW_PRESS, 0);
    key(handle, GLFW_KEY_A, 0, GLFW_REPEAT, 0);
    key(handle, GLFW_KEY_A, 0, GLFW_REPEAT, 0);
    key(handle, GLFW_KEY_A, 0, GLFW_RELEASE, 0);
    key(handle, GLFW_KEY_A, 0, 7, 0);
    EXPECT_EQ(keys,
              (std::vector<std::pair<char, int>>{
                  {'p', GLFW_KEY_A}, {'p', GLFW_KEY_A}, {'p', GLFW_KEY_A}, {'r', GLFW_KEY_A}}));

    std::vector<float> scrolls;
    window.onScroll = [&](float y) { scrolls.push_back(y); };
    scroll(handle, 3.0, 0.0);
    scroll(handle, 0.0, -1.0);
    scroll(handle, 0.0, std::nan(""));
    ASSERT_EQ(scrolls.size(), 2u);
    EXPECT_EQ(scrolls[0], -1.0f);
    EXPECT_TRUE(std::isnan(scrolls[1]));
}

TEST_F(WindowTest, EmptySlotsStillUpdateCursorAndSize) {
    window.moveCursor(10, 10);
    EXPECT_EQ(window.cursorColumn(), 10u);
    window.resize(800, 600);
    EXPECT_EQ(window.width(), 800u);
    EXPECT_EQ(viewport()[2], 800);
}

} // namespace
} // namespace tessel::test
