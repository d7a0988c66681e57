#include "platform/Window.h"

#include "platform/ContextThreads.h"
#include "platform/Diagnostics.h"
#include "platform/DisplayWatch.h"
#include "platform/Gl.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <stdexcept>
#include <thread>

namespace tessel {

Window* Window::instance = nullptr;

namespace {

// Truncates toward zero like a conversion to int32 would, without its undefined behaviour for
// NaN and for values outside the int32 range.
std::int64_t truncateCoordinate(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    const double limit = 2147483647.0;
    return static_cast<std::int64_t>(std::trunc(std::clamp(value, -limit - 1.0, limit)));
}

std::uint64_t clampToRange(std::int64_t value, std::uint64_t size) {
    const auto last = static_cast<std::int64_t>(size) - 1;
    return static_cast<std::uint64_t>(
        std::clamp<std::int64_t>(value, 0, std::max<std::int64_t>(last, 0)));
}

float toNdc(std::uint64_t position, std::uint64_t size) {
    const std::uint64_t last = size - 1;
    return static_cast<float>(std::min(position, last)) / static_cast<float>(last) * 2.0f - 1.0f;
}

} // namespace

Window::Window(const WindowSettings& settings)
    : clientWidth(static_cast<std::uint64_t>(settings.width)),
      clientHeight(static_cast<std::uint64_t>(settings.height)) {
    if (instance != nullptr) {
        throw std::runtime_error("Only one instance of Window should be open to work properly");
    }
    instance = this;
    try {
        glfwSetErrorCallback(onGlfwError);
        if (glfwInit() != GLFW_TRUE) {
            throw std::runtime_error("Cannot initialize GLFW!\n");
        }
        DisplayWatch::install();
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
        handle = glfwCreateWindow(settings.width, settings.height, settings.title.c_str(), nullptr,
                                  nullptr);
        if (handle == nullptr) {
            throw std::runtime_error("Window creation failed!");
        }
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
        glfwSetCursorPosCallback(handle, cursorCallback);
        glfwSetKeyCallback(handle, keyCallback);
        glfwSetMouseButtonCallback(handle, buttonCallback);
        glfwSetScrollCallback(handle, scrollCallback);
        resize(settings.width, settings.height);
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
    glfwTerminate();
    instance = nullptr;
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
    open = glfwWindowShouldClose(handle) == GLFW_FALSE;
    if (DisplayWatch::takeError()) {
        throw std::runtime_error(DisplayWatch::lostMessage);
    }
}

void Window::swapBuffers() {
    glfwSwapBuffers(handle);
}

float Window::cursorNdcX() const {
    return toNdc(cursorX, clientWidth);
}

float Window::cursorNdcY() const {
    return toNdc(cursorY, clientHeight);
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

void Window::moveCursor(double x, double y) {
    const float oldX = cursorNdcX();
    const float oldY = cursorNdcY();
    cursorX = clampToRange(truncateCoordinate(x), clientWidth);
    const auto row = static_cast<std::int64_t>(clientHeight) - 1 - truncateCoordinate(y);
    cursorY = clampToRange(row, clientHeight);
    const float newX = cursorNdcX();
    const float newY = cursorNdcY();
    const bool changed = !(newX == oldX) || !(newY == oldY);
    if (onCursorMove && changed) {
        onCursorMove(newX, newY, newX - oldX, newY - oldY);
    }
}

void Window::sizeCallback(GLFWwindow*, int width, int height) {
    if (instance != nullptr) {
        instance->resize(width, height);
    }
}

void Window::cursorCallback(GLFWwindow*, double x, double y) {
    if (instance != nullptr) {
        instance->moveCursor(x, y);
    }
}

void Window::keyCallback(GLFWwindow*, int key, int, int action, int) {
    if (instance == nullptr) {
        return;
    }
    if (action == GLFW_RELEASE) {
        if (instance->onKeyRelease) {
            instance->onKeyRelease(static_cast<Key>(key));
        }
    } else if (action == GLFW_PRESS || action == GLFW_REPEAT) {
        if (instance->onKeyPress) {
            instance->onKeyPress(static_cast<Key>(key));
        }
    }
}

void Window::buttonCallback(GLFWwindow*, int button, int action, int) {
    if (instance == nullptr) {
        return;
    }
    Window& w = *instance;
    if (action == GLFW_PRESS && w.onButtonPress) {
        w.onButtonPress(static_cast<Button>(button), w.cursorNdcX(), w.cursorNdcY());
    } else if (action == GLFW_RELEASE && w.onButtonRelease) {
        w.onButtonRelease(static_cast<Button>(button), w.cursorNdcX(), w.cursorNdcY());
    }
}

void Window::scrollCallback(GLFWwindow*, double, double yOffset) {
    // A NaN offset compares unequal to 0 and so counts as a scroll.
    if (instance != nullptr && yOffset != 0.0 && instance->onScroll) {
        instance->onScroll(static_cast<float>(yOffset));
    }
}

} // namespace tessel
