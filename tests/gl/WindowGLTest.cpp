#include "GlEnvironment.h"

#include "OtherClient.h"
#include "platform/DisplayWatch.h"
#include "platform/Gl.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <stdexcept>
#include <vector>

namespace tessel::test {
namespace {

// Returns x, y, width and height as the current context holds them, so a resize is judged by GL's
// state and not by the window's stored size.
std::array<GLint, 4> viewport() {
    std::array<GLint, 4> v{};
    glGetIntegerv(GL_VIEWPORT, v.data());
    return v;
}

// Restores size, handler and input callbacks after each case.
class WindowTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The handler is cleared before the resize below: handlers set by the cases capture locals
        // of the test body, which no longer exist at this point.
        window.onResize = nullptr;
        // The cases count on starting at 1366 x 768; ZeroSizesChangeNothing compares against these
        // numbers.
        window.resize(1366, 768);
        GLFWwindow* handle = window.glfwHandle();
        glfwSetKeyCallback(handle, nullptr);
        glfwSetCharCallback(handle, nullptr);
        glfwSetMouseButtonCallback(handle, nullptr);
        glfwSetScrollCallback(handle, nullptr);
        glfwSetCursorPosCallback(handle, nullptr);
        // A fresh queue drops events that a case left unread, for example after a failed ASSERT.
        window.input() = InputQueue();
    }
    Window& window = glWindow();
};

// Input reaches the window it was given to, each through its own user pointer; a second window
// can come and go while the first keeps working.
TEST_F(WindowTest, ASecondWindowHasItsOwnInputAndTheFirstKeepsWorking) {
    {
        WindowSettings hidden;
        hidden.visible = false;
        hidden.identifyOnStdout = false;
        Window second(hidden);
        second.captureInput();
        // Both windows are capturing before either callback is driven. If capture were shared,
        // both events would land in one queue and the size checks below would fail.
        window.captureInput();
        // GLFW's key callback of each window, called as GLFW would.
        for (Window* target : {&second, &window}) {
            GLFWwindow* handle = target->glfwHandle();
            // Setting a callback returns the previous one, which is the way to get at it; it is
            // put back after the call.
            const GLFWkeyfun callback = glfwSetKeyCallback(handle, nullptr);
            ASSERT_NE(callback, nullptr);
            // The second window gets GLFW_KEY_A + 1, which is GLFW_KEY_B, and the first gets
            // GLFW_KEY_A, so swapped delivery would show in the codes.
            callback(handle, GLFW_KEY_A + (target == &second ? 1 : 0), 0, GLFW_PRESS, 0);
            glfwSetKeyCallback(handle, callback);
        }
        const std::vector<InputEvent> toSecond = second.input().takeFrame();
        const std::vector<InputEvent> toFirst = window.input().takeFrame();
        ASSERT_EQ(toSecond.size(), 1u);
        EXPECT_EQ(toSecond[0].code, GLFW_KEY_B);
        ASSERT_EQ(toFirst.size(), 1u);
        EXPECT_EQ(toFirst[0].code, GLFW_KEY_A);
    }
    // GL calls go to the current context, which may have been that of the window just destroyed,
    // so the first window's is made current before drawing.
    glfwMakeContextCurrent(window.glfwHandle());
    EXPECT_EQ(window.width(), 1366u);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(WindowTest, ZeroSizesChangeNothing) {
    int calls = 0;
    window.onResize = [&calls](int, int) { ++calls; };
    const auto before = viewport();
    // Covers both sides zero and each side alone: a single zero is enough for the whole resize to
    // be ignored, including the handler call.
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
    // Exactly one call is expected, made within resize() itself, since no events are polled in
    // between.
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{640, 480}}));
    EXPECT_EQ(viewport(), (std::array<GLint, 4>{0, 0, 640, 480}));
}

// Once captured, every input event the window system reports is queued in the order it came,
// as GLFW delivered it. GLFW returns the callback it replaces, which gives the ones to drive.
TEST_F(WindowTest, CapturedInputIsQueuedInOrder) {
    window.captureInput();
    GLFWwindow* handle = window.glfwHandle();
    // Taking the callbacks also leaves the window without them, so only the direct calls below
    // fill the queue. They needn't be put back, as TearDown clears them anyway.
    const GLFWkeyfun key = glfwSetKeyCallback(handle, nullptr);
    const GLFWcharfun character = glfwSetCharCallback(handle, nullptr);
    const GLFWmousebuttonfun button = glfwSetMouseButtonCallback(handle, nullptr);
    const GLFWscrollfun scroll = glfwSetScrollCallback(handle, nullptr);
    const GLFWcursorposfun cursor = glfwSetCursorPosCallback(handle, nullptr);
    ASSERT_TRUE(key && character && button && scroll && cursor);
    key(handle, GLFW_KEY_A, 38, GLFW_PRESS, GLFW_MOD_SHIFT);
    character(handle, 'A');
    cursor(handle, 12.5, 40.0);
    button(handle, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    scroll(handle, 0.0, -1.0);
    std::vector<InputEvent> events;
    // One takeFrame() may hand out only part of the queue, so frames are joined until it is empty.
    // The loop ends only if each call removes at least one event.
    while (!window.input().empty()) {
        const std::vector<InputEvent> frame = window.input().takeFrame();
        events.insert(events.end(), frame.begin(), frame.end());
    }
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].kind, InputEvent::Kind::Key);
    EXPECT_EQ(events[0].code, GLFW_KEY_A);
    EXPECT_EQ(events[0].scancode, 38);
    EXPECT_EQ(events[0].mods, GLFW_MOD_SHIFT);
    // The kind is what separates this event from the key press: GLFW_KEY_A and 'A' are both 65, so
    // the codes are equal.
    EXPECT_EQ(events[1].kind, InputEvent::Kind::Char);
    EXPECT_EQ(events[1].code, 'A');
    EXPECT_EQ(events[2].kind, InputEvent::Kind::Cursor);
    // Cursor events carry their x position in scrollX, the field that scroll events use for their
    // offset.
    EXPECT_EQ(events[2].scrollX, 12.5);
    EXPECT_EQ(events[3].kind, InputEvent::Kind::Button);
    EXPECT_EQ(events[3].action, GLFW_PRESS);
    EXPECT_EQ(events[4].kind, InputEvent::Kind::Scroll);
    EXPECT_EQ(events[4].scrollY, -1.0);
}

// A window that another program destroys is reported as destroyed wherever the program meets it
// first: its check before a frame, a request that fails on it (the swap's image, the GUI's size
// query) and is taken at the next poll. Only a refusal while the window is still there is a
// display error of its own.
TEST(WindowDestroyedGL, IsSaidAsDestroyedWhereverItIsMet) {
    Window& main = glWindow();
    const auto destroyFromOutside = [](tessel::Window& w) {
        ASSERT_TRUE(destroyFromAnotherClient(w.glfwHandle()));
    };
    const auto meet = [](const char* where, const std::function<void()>& step) {
        try {
            step();
            ADD_FAILURE() << where << ": nothing was raised";
        } catch (const WindowDestroyed&) {
        } catch (const std::exception& e) {
            ADD_FAILURE() << where << ": " << e.what();
        }
    };
    WindowSettings settings;
    settings.identifyOnStdout = false;
    {
        tessel::Window w(settings);
        destroyFromOutside(w);
        meet("the check before a frame", [&] { w.ensureAlive(); });
    }
    {
        tessel::Window w(settings);
        destroyFromOutside(w);
        meet("a swap, then a poll", [&] {
            glClear(GL_COLOR_BUFFER_BIT);
            w.swapBuffers();
            DisplayWatch::ping();
            w.pollEvents();
        });
    }
    {
        tessel::Window w(settings);
        destroyFromOutside(w);
        meet("a size query, then the GUI's look", [&] {
            int width = 0;
            int height = 0;
            glfwGetWindowSize(w.glfwHandle(), &width, &height);
            w.raiseRecordedError();
        });
    }
    // What the destroyed windows' own teardown met is theirs, not the next test's.
    DisplayWatch::ping();
    DisplayWatch::takeError();
    glfwMakeContextCurrent(main.glfwHandle());
    EXPECT_NO_THROW(main.ensureAlive());
}

} // namespace
} // namespace tessel::test
