#include "GlEnvironment.h"
#include "OtherClient.h"

#include "gui/ChosenLook.h"
#include "gui/ConflictPicture.h"
#include "gui/Gui.h"
#include "gui/Palette.h"
#include "gui/SettingsWindow.h"
#include "measure/GlDispatchClock.h"
#include "measure/SeriesHistory.h"
#include "platform/Gl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace tessel::test {
namespace {

// A pixel inside a node's button, left of its centred label.
Pixel buttonPixel(const GraphNode& node, const Window& window) {
    const RelativeRect& r = node.rect();
    const int guiTop = static_cast<int>(window.height()) - r.height() - r.y();
    const int x = r.x() + 2 + 4;
    const int guiY = guiTop + 2 + 4;
    return readPixel(x, static_cast<int>(window.height()) - 1 - guiY);
}

void expectColour(const Pixel& p, const Rgba& c, const std::string& what) {
    EXPECT_NEAR(p.r, channel(c.r), 2) << what;
    EXPECT_NEAR(p.g, channel(c.g), 2) << what;
    EXPECT_NEAR(p.b, channel(c.b), 2) << what;
}

// A label wider than its box ("numbers" in a narrow box, 32 rows on a dense screen) is drawn
// smaller, whole and centred, rather than cut at the box's right edge.
TEST(GuiGL, ALabelTooWideForItsBoxIsDrawnWholeAndCentred) {
    Window& window = glWindow();
    glfwSetCursorPos(window.glfwHandle(), 1300.0, 760.0);
    Gui gui(window);
    const RelativeRect rect(window, 0.5f, 0.5f, 0.55f, 0.55f);
    const GraphNode node("B10: 2 words", "narrow box", Rgba{0.1f, 0.1f, 0.1f, 1.0f}, rect, window,
                         0, 0.05f, 0.05f);
    for (int frame = 0; frame < 2; ++frame) {
        glClear(GL_COLOR_BUFFER_BIT);
        gui.beginFrame(window);
        Gui::placeWindow(window, rect);
        node.draw(gui.nodeWindowFlags);
        gui.endFrame();
    }
    // The text's white columns within the button, which starts inside the panel's padding.
    const int buttonLeft = rect.x() + 2;
    const int buttonRight = buttonLeft + static_cast<int>(node.buttonWidth());
    int first = -1;
    int last = -1;
    for (int x = buttonLeft; x < buttonRight; ++x) {
        for (int y = rect.y() + 3; y < rect.y() + rect.height() - 3; ++y) {
            if (readPixel(x, y).r > 160) {
                first = first < 0 ? x : first;
                last = x;
                break;
            }
        }
    }
    ASSERT_GE(first, 0) << "no text drawn";
    const int leftMargin = first - buttonLeft;
    const int rightMargin = buttonRight - 1 - last;
    EXPECT_GT(leftMargin, 2);
    EXPECT_NEAR(leftMargin, rightMargin, 3);
}

// One GUI pass at 1366 x 768 shows the 32 panels at their rectangles in their colours, with the
// settings window in the left 382 pixels.
TEST(GuiGL, DrawsThePanelsAtTheirRectanglesInTheirColours) {
    Window& window = glWindow();
    // Keep the pointer off every panel so that no button shows its hovered colour.
    glfwSetCursorPos(window.glfwHandle(), 1300.0, 760.0);
    {
        Gui gui(window);
        const RelativeRect settingsRect(window, 0.0f, 0.0f, 0.28f, 1.0f);
        Choices choices;
        choices.stride = 2;
        GlDispatchClock clock;
        const Study study(choices.pattern(), clock);
        ConflictPicture picture(window);
        picture.show(study.access().shownRequest(choices.shownLoad, choices.expression),
                     lookOf(choices), window);
        SettingsWindow settings;
        const Measurements measurements;
        glClearColor(0.2f, 0.2f, 0.2f, 0.0f);
        for (int frame = 0; frame < 2; ++frame) {
            glClear(GL_COLOR_BUFFER_BIT);
            gui.beginFrame(window);
            Gui::placeWindow(window, settingsRect);
            ImGui::Begin("SettingsWindow", nullptr, gui.settingsWindowFlags);
            // Nothing was clicked: the choices come back as they went in.
            EXPECT_EQ(settings.draw(choices, study, measurements), choices);
            ImGui::End();
            picture.drawNodes(window, gui.nodeWindowFlags);
            gui.endFrame();
        }
        for (const GraphNode& node : picture.graph().threads()) {
            expectColour(buttonPixel(node, window), distinctPalette[16], node.label());
        }
        for (const GraphNode& node : picture.graph().banks()) {
            const int words = node.index() % 2 == 0 ? 2 : 0;
            expectColour(buttonPixel(node, window), degreeColour(words, Palette::Classic),
                         node.label());
        }
        // Just outside thread 0's panel, left and above, lies the clear colour.
        const RelativeRect& r = picture.graph().threads()[0].rect();
        const Pixel outside = readPixel(r.x() - 3, r.y() + r.height() + 3);
        EXPECT_EQ(outside.r, 51);
        // The settings window covers x < 382 at full height, the clear colour starts after it.
        EXPECT_NE(readPixel(380, 10).r, 51);
        EXPECT_NE(readPixel(380, 757).r, 51);
        EXPECT_EQ(readPixel(384, 10).r, 51);
    }
}

// The answer's first figures, a ratio and its interval wrapped over several lines in a narrow
// pane, move nothing below them: a click aimed at a widget of "display" from the frame before
// landed on the row above it.
TEST(GuiGL, TheAnswerArrivingMovesNothingBelowIt) {
    Window& window = glWindow();
    glfwSetCursorPos(window.glfwHandle(), 1300.0, 760.0);
    Gui gui(window);
    const RelativeRect narrowPane(window, 0.0f, 0.0f, 0.17f, 1.0f);
    Choices choices;
    choices.openSections.display = true;
    GlDispatchClock clock;
    Study study(choices.pattern(), clock);
    SettingsWindow settings;
    Measurements measurements;
    measurements.renderer = describeRenderer("llvmpipe (LLVM 15.0.6, 256 bits)", "4.5 Mesa 22");
    const auto numbersTop = [&] {
        for (int frame = 0; frame < 3; ++frame) {
            gui.beginFrame(window);
            Gui::placeWindow(window, narrowPane);
            ImGui::Begin("SettingsWindow", nullptr, gui.settingsWindowFlags);
            settings.draw(choices, study, measurements);
            ImGui::End();
            gui.endFrame();
        }
        const auto& rects = settings.widgetMap().rects();
        const auto found = rects.find("numbers");
        return found == rects.end() ? -1.0f : found->second[1];
    };
    const float before = numbersTop();
    ASSERT_GE(before, 0.0f);
    for (int step = 0; step < 40; ++step) {
        study.engine().series().addStep({1.10f + 0.001f * static_cast<float>(step % 7)},
                                        {1.00f + 0.001f * static_cast<float>(step % 5)});
    }
    ASSERT_TRUE(study.series().ratio().valid && study.series().ratio().hasInterval);
    EXPECT_EQ(numbersTop(), before);
}

// Two clicks that reach the window between two frames are two clicks to the GUI, not one long
// press: while the queue holds the second press back, the GUI sees the button as the events it
// was given left it, not as the window system holds it now. Seen otherwise, a click right after
// typing activated the next field before the text reached the one it was typed into.
TEST(GuiGL, AClickHeldBackByTheQueueIsNotSeenEarly) {
    Window& window = glWindow();
    Gui gui(window);
    GLFWwindow* handle = window.glfwHandle();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Under ctest -j other tests share the display: their pointer moves cross this window, and a
    // window of theirs taking the focus makes GLFW release a held button. Only the buttons are
    // kept, and a try that another client's doing spoilt (not exactly the three sent, the button
    // no longer held) is undone and made again.
    InputQueue buttons;
    bool clean = false;
    for (int attempt = 0; attempt < 10 && !clean; ++attempt) {
        // Whatever the window system said before (the window's creation, a try before).
        ASSERT_TRUE(sendLeftButton(handle, 600, 400, false));
        for (int poll = 0; poll < 20; ++poll) {
            window.pollEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        window.input() = InputQueue();
        for (const bool press : {true, false, true}) {
            ASSERT_TRUE(sendLeftButton(handle, 600, 400, press));
        }
        // The server has sent the three; they are read at a poll, all in one.
        buttons = InputQueue();
        std::vector<int> actions;
        while (actions.size() < 3 && std::chrono::steady_clock::now() < until) {
            window.pollEvents();
            while (!window.input().empty()) {
                for (const InputEvent& event : window.input().takeFrame()) {
                    if (event.kind == InputEvent::Kind::Button) {
                        buttons.push(event);
                        actions.push_back(event.action);
                    }
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        window.pollEvents();
        clean = actions == std::vector<int>{GLFW_PRESS, GLFW_RELEASE, GLFW_PRESS} &&
                window.input().empty() &&
                glfwGetMouseButton(handle, GLFW_MOUSE_BUTTON_LEFT) == GLFW_PRESS;
    }
    ASSERT_TRUE(clean) << "other clients spoilt every try";
    window.input() = buttons;
    std::vector<bool> seenDown;
    for (int frame = 0; frame < 3; ++frame) {
        gui.beginFrame(window);
        seenDown.push_back(ImGui::GetIO().MouseDown[0]);
        gui.endFrame();
    }
    EXPECT_EQ(seenDown, (std::vector<bool>{true, false, true}));
    ASSERT_TRUE(sendLeftButton(handle, 600, 400, false));
    while (glfwGetMouseButton(handle, GLFW_MOUSE_BUTTON_LEFT) == GLFW_PRESS &&
           std::chrono::steady_clock::now() < until) {
        window.pollEvents();
    }
}

} // namespace
} // namespace tessel::test
