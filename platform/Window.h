#pragma once

#include "platform/SizeSource.h"
#include "platform/WindowSettings.h"

#include <cstdint>
#include <functional>
#include <memory>

struct GLFWwindow;

namespace tessel {

class ContextThreads;

// The one desktop window and its OpenGL 4.4 core context. GLFW callbacks reach it through
// `instance`, which is why at most one may exist at a time.
class Window final : public SizeSource {
public:
    // Values are GLFW's key codes and mouse-button numbers, passed through unchanged.
    enum class Key : int { Unknown = -1, Space = 32, Escape = 256, Enter = 257 };
    enum class Button : int { Left = 0, Right = 1, Middle = 2 };

    explicit Window(const WindowSettings& settings);
    ~Window() override;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    Window(Window&&) = delete;
    Window& operator=(Window&&) = delete;

    void pollEvents();
    void swapBuffers();
    bool isOpen() const { return open; }
    std::uint64_t width() const override { return clientWidth; }
    std::uint64_t height() const override { return clientHeight; }
    float cursorNdcX() const;
    float cursorNdcY() const;
    // Zero sizes (a minimised window) are ignored.
    void resize(std::int32_t width, std::int32_t height);
    // Applies a cursor event in window coordinates (origin top left), as GLFW delivers it.
    void moveCursor(double x, double y);
    std::uint64_t cursorColumn() const { return cursorX; }
    std::uint64_t cursorRow() const { return cursorY; }
    GLFWwindow* glfwHandle() const { return handle; }
    // Threads with hidden contexts of this window's share group, made on the first call (which
    // must be on the main thread); nullptr when they cannot be made, and then work stays on the
    // calling thread. Making them costs a context each, so the program does it once its first
    // frame is shown; startedContextThreads() only returns them once made.
    ContextThreads* contextThreads();
    ContextThreads* startedContextThreads() const { return workers.get(); }
    // How many such threads a machine with this many cores gets.
    static std::size_t contextThreadCount(unsigned cores);

    static Window* instance;

    std::function<void(Key)> onKeyPress;
    std::function<void(Key)> onKeyRelease;
    std::function<void(Button, float, float)> onButtonPress;
    std::function<void(Button, float, float)> onButtonRelease;
    std::function<void(float, float, float, float)> onCursorMove;
    std::function<void(float)> onScroll;
    std::function<void(int, int)> onResize;

private:
    static void sizeCallback(GLFWwindow*, int width, int height);
    static void cursorCallback(GLFWwindow*, double x, double y);
    static void keyCallback(GLFWwindow*, int key, int scancode, int action, int mods);
    static void buttonCallback(GLFWwindow*, int button, int action, int mods);
    static void scrollCallback(GLFWwindow*, double xOffset, double yOffset);
    void teardown();

    GLFWwindow* handle = nullptr;
    std::unique_ptr<ContextThreads> workers;
    bool workersTried = false;
    bool open = true;
    std::uint64_t clientWidth;
    std::uint64_t clientHeight;
    std::uint64_t cursorX = 0;
    std::uint64_t cursorY = 0;
};

} // namespace tessel
