#pragma once

#include "platform/InputQueue.h"
#include "platform/SizeSource.h"
#include "platform/WindowSettings.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

struct GLFWwindow;

namespace tessel {

class ContextThreads;

// The window no longer exists on a display that still answers: another program destroyed it.
struct WindowDestroyed : std::runtime_error {
    WindowDestroyed() : std::runtime_error("the window was destroyed by another program") {}
};

// A desktop window and its OpenGL 4.4 core context. GLFW's callbacks reach it through the
// window's user pointer; GLFW itself is initialised with the first window and terminated with
// the last. The program makes one.
class Window final : public SizeSource {
public:
    explicit Window(const WindowSettings& settings);
    ~Window() override;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    Window(Window&&) = delete;
    Window& operator=(Window&&) = delete;

    void pollEvents();
    // Sleeps until an event arrives or the seconds have passed, then handles the events.
    void waitEvents(double seconds);
    // Whether the window asked to be drawn again (uncovered, resized) since the last call.
    bool takeRefresh();
    // Throws WindowDestroyed when the window has gone while the display is there (another
    // program destroyed it), a recorded protocol error otherwise (raiseRecordedError). Drawing into
    // a window that no longer exists is left to the driver's mercy: checked before a frame draws
    // anything.
    void ensureAlive();
    // Raises a protocol error recorded since the last look: WindowDestroyed when the window has
    // gone (asked of the server), otherwise the error as it was.
    void raiseRecordedError();
    void swapBuffers();
    bool isOpen() const { return open; }
    std::uint64_t width() const override { return clientWidth; }
    std::uint64_t height() const override { return clientHeight; }
    // How much larger than usual text and widgets are drawn on this screen: 1 at 96 dpi, 2 with
    // Xft.dpi 192; always within what the GUI can draw (ContentScale).
    float contentScale() const;
    float scale() const override { return contentScale(); }
    // Zero sizes (a minimised window) are ignored.
    void resize(std::int32_t width, std::int32_t height);
    // From now on key, character, button, scroll and cursor events are queued in input() as
    // they happen, for a GUI that samples input once a frame to take a frame at a time.
    void captureInput();
    InputQueue& input() { return queued; }
    const InputQueue& input() const { return queued; }
    GLFWwindow* glfwHandle() const { return handle; }
    // Threads with hidden contexts of this window's share group, made on the first call (which
    // must be on the main thread); nullptr when they cannot be made, and then work stays on the
    // calling thread. Making them costs a context each, so the program does it once its first
    // frame is shown; startedContextThreads() only returns them once made.
    ContextThreads* contextThreads();
    ContextThreads* startedContextThreads() const { return workers.get(); }
    // How many such threads a machine with this many cores gets.
    static std::size_t contextThreadCount(unsigned cores);

    std::function<void(int, int)> onResize;
    // Called with the paths of files dropped onto the window.
    std::function<void(const std::vector<std::string>&)> onDrop;

private:
    static void sizeCallback(GLFWwindow*, int width, int height);
    static void dropCallback(GLFWwindow*, int count, const char** paths);
    static void refreshCallback(GLFWwindow*);
    // What handled events may have said: a close request, a lost display.
    void afterEvents();
    void teardown();

    GLFWwindow* handle = nullptr;
    std::unique_ptr<ContextThreads> workers;
    bool workersTried = false;
    bool open = true;
    bool refreshWanted = false;
    float screenScale = 1.0f;
    std::uint64_t clientWidth;
    std::uint64_t clientHeight;
    InputQueue queued;
};

} // namespace tessel
