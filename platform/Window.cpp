#include "platform/Window.h"

#include "platform/CloseSignals.h"
#include "platform/ContentScale.h"
#include "platform/ContextThreads.h"
#include "platform/Diagnostics.h"
#include "platform/DisplayWatch.h"
#include "platform/Gl.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace tessel {

namespace {

// GLFW is initialised with the first window and terminated with the last.
int liveWindows = 0;

// GLFW hands each callback its window, which carries its Window as the user pointer.
Window* owner(GLFWwindow* handle) {
    return static_cast<Window*>(glfwGetWindowUserPointer(handle));
}

void queue(GLFWwindow* handle, const InputEvent& event) {
    if (Window* window = owner(handle)) {
        window->input().push(event);
    }
}

void queueKey(GLFWwindow* handle, int key, int scancode, int action, int mods) {
    queue(handle, {InputEvent::Kind::Key, key, scancode, action, mods, 0.0, 0.0});
}

void queueChar(GLFWwindow* handle, unsigned int c) {
    queue(handle, {InputEvent::Kind::Char, static_cast<int>(c), 0, 0, 0, 0.0, 0.0});
}

void queueButton(GLFWwindow* handle, int button, int action, int mods) {
    queue(handle, {InputEvent::Kind::Button, button, 0, action, mods, 0.0, 0.0});
}

void queueScroll(GLFWwindow* handle, double x, double y) {
    queue(handle, {InputEvent::Kind::Scroll, 0, 0, 0, 0, x, y});
}

void queueCursor(GLFWwindow* handle, double x, double y) {
    queue(handle, {InputEvent::Kind::Cursor, 0, 0, 0, 0, x, y});
}

} // namespace

Window::Window(const WindowSettings& settings)
    : clientWidth(static_cast<std::uint64_t>(settings.width)),
      clientHeight(static_cast<std::uint64_t>(settings.height)) {
    try {
        if (liveWindows++ == 0) {
            glfwSetErrorCallback(onGlfwError);
            if (glfwInit() != GLFW_TRUE) {
                throw std::runtime_error("Cannot initialize GLFW!\n");
            }
            DisplayWatch::install();
        }
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 4);
        glfwWindowHint(GLFW_SAMPLES, settings.samples);
        glfwWindowHint(GLFW_SRGB_CAPABLE, GLFW_TRUE);
        glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        glfwWindowHint(GLFW_RESIZABLE, settings.resizable ? GLFW_TRUE : GLFW_FALSE);
        glfwWindowHint(GLFW_DEPTH_BITS, settings.depthBits);
        glfwWindowHint(GLFW_STENCIL_BITS, settings.stencilBits);
        glfwWindowHint(GLFW_VISIBLE, settings.visible ? GLFW_TRUE : GLFW_FALSE);
        // On a high-density screen the window keeps its size on the screen: its pixels grow with
        // the content scale, and so does everything laid out in it. The scale is the screen's
        // within what the GUI can draw, and the window no larger than the screen's work area.
        GLFWmonitor* monitor = glfwGetPrimaryMonitor();
        float reported = 1.0f;
        if (monitor != nullptr) {
            float x = 1.0f;
            glfwGetMonitorContentScale(monitor, &x, &reported);
        }
        const ContentScale chosen = ContentScale::from(reported);
        if (!chosen.warning.empty() && settings.visible) {
            std::cerr << "WAR: " << chosen.warning << '\n';
        }
        screenScale = chosen.scale;
        int scaledWidth =
            static_cast<int>(std::lround(static_cast<float>(settings.width) * screenScale));
        int scaledHeight =
            static_cast<int>(std::lround(static_cast<float>(settings.height) * screenScale));
        if (monitor != nullptr) {
            int left = 0;
            int top = 0;
            int areaWidth = 0;
            int areaHeight = 0;
            glfwGetMonitorWorkarea(monitor, &left, &top, &areaWidth, &areaHeight);
            scaledWidth = areaWidth > 0 ? std::min(scaledWidth, areaWidth) : scaledWidth;
            scaledHeight = areaHeight > 0 ? std::min(scaledHeight, areaHeight) : scaledHeight;
        }
        glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_FALSE);
        handle =
            glfwCreateWindow(scaledWidth, scaledHeight, settings.title.c_str(), nullptr, nullptr);
        if (handle == nullptr) {
            throw std::runtime_error("Window creation failed!");
        }
        glfwSetWindowUserPointer(handle, this);
        glfwMakeContextCurrent(handle);
        glfwSetWindowSizeLimits(handle, 100, 100, GLFW_DONT_CARE, GLFW_DONT_CARE);
        const int version = gladLoaderLoadGL();
        if (version == 0) {
            throw std::runtime_error("Cannot initialize Glad/load gl-function pointers!\n");
        }
        installGlCallHooks();
        std::ostream& identification = settings.identifyOnStdout ? std::cout : std::cerr;
        identification << "Vendor: " << glGetString(GL_VENDOR)
                       << "\nRenderer: " << glGetString(GL_RENDERER)
                       << "\nVersion: " << glGetString(GL_VERSION) << '\n'
                       << std::flush;
        std::cerr << "GL-context version: " << GLAD_VERSION_MAJOR(version) << "."
                  << GLAD_VERSION_MINOR(version) << '\n';
        enableGlDebugOutput();
        glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glfwSetWindowSizeCallback(handle, sizeCallback);
        glfwSetWindowRefreshCallback(handle, refreshCallback);
        glfwSetDropCallback(handle, dropCallback);
        int width = settings.width;
        int height = settings.height;
        glfwGetWindowSize(handle, &width, &height);
        resize(width, height);
    } catch (...) {
        teardown();
        throw;
    }
}

Window::~Window() {
    teardown();
}

void Window::teardown() {
    workers.reset();
    if (handle != nullptr) {
        glfwDestroyWindow(handle);
        handle = nullptr;
    }
    // An error kept while the GL objects were destroyed is reported after the shut-down; it
    // must not be raised against a later context.
    keepPendingGlErrorForShutdown();
    if (--liveWindows == 0) {
        glfwTerminate();
    }
}

ContextThreads* Window::contextThreads() {
    if (workersTried || handle == nullptr) {
        return workers.get();
    }
    workersTried = true;
    const std::size_t count = contextThreadCount(std::thread::hardware_concurrency());
    if (count > 0) {
        try {
            workers = std::make_unique<ContextThreads>(handle, count);
        } catch (const std::exception& e) {
            std::cerr << "INF: " << e.what() << "; shaders are built on one thread\n";
        }
        // Making a context may leave another one current.
        glfwMakeContextCurrent(handle);
    }
    return workers.get();
}

std::size_t Window::contextThreadCount(unsigned cores) {
    // The cores beside the caller's; a few suffice for the handful of kernels of a build.
    return cores > 1 ? std::min<std::size_t>(cores - 1, 3) : 0;
}

void Window::pollEvents() {
    glfwPollEvents();
    afterEvents();
}

void Window::waitEvents(double seconds) {
    glfwWaitEventsTimeout(seconds);
    afterEvents();
}

void Window::afterEvents() {
    open = glfwWindowShouldClose(handle) == GLFW_FALSE && CloseSignals::received() == 0;
    raiseRecordedError();
}

void Window::raiseRecordedError() {
    const std::string error = DisplayWatch::takeError();
    if (error.empty()) {
        return;
    }
    // Asked, not presumed: a swap or a size query on a window that another program destroyed in
    // the meantime fails like this, and the display is still there.
    const bool exists = handle != nullptr && DisplayWatch::windowExists(handle);
    DisplayWatch::takeError();
    if (!exists) {
        throw WindowDestroyed();
    }
    throw std::runtime_error(error);
}

bool Window::takeRefresh() {
    return std::exchange(refreshWanted, false);
}

void Window::ensureAlive() {
    const bool exists = handle != nullptr && DisplayWatch::windowExists(handle);
    // A window that is gone while the display answers was destroyed by another program; the
    // error its question met is that.
    if (!exists) {
        DisplayWatch::takeError();
        throw WindowDestroyed();
    }
    raiseRecordedError();
}

void Window::swapBuffers() {
    glfwSwapBuffers(handle);
}

void Window::resize(std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0) {
        return;
    }
    clientWidth = static_cast<std::uint64_t>(width);
    clientHeight = static_cast<std::uint64_t>(height);
    glViewport(0, 0, width, height);
    if (onResize) {
        onResize(width, height);
    }
}

float Window::contentScale() const {
    return screenScale;
}

void Window::captureInput() {
    queued = InputQueue();
    glfwSetKeyCallback(handle, queueKey);
    glfwSetCharCallback(handle, queueChar);
    glfwSetMouseButtonCallback(handle, queueButton);
    glfwSetScrollCallback(handle, queueScroll);
    glfwSetCursorPosCallback(handle, queueCursor);
}

void Window::dropCallback(GLFWwindow* handle, int count, const char** paths) {
    Window* window = owner(handle);
    if (window == nullptr || !window->onDrop || count <= 0) {
        return;
    }
    window->onDrop(std::vector<std::string>(paths, paths + count));
    window->refreshWanted = true;
}

void Window::sizeCallback(GLFWwindow* handle, int width, int height) {
    if (Window* window = owner(handle)) {
        window->resize(width, height);
        window->refreshWanted = true;
    }
}

void Window::refreshCallback(GLFWwindow* handle) {
    if (Window* window = owner(handle)) {
        window->refreshWanted = true;
    }
}

} // namespace tessel
