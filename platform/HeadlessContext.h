#pragma once

namespace tessel {

// An OpenGL 4.5 core context with no window and no display at all: EGL on Mesa's surfaceless
// platform, current on the thread that made it, its functions loaded and GL errors raised as the
// window's are. For running compute work where no X server is (a CI container).
class HeadlessContext {
public:
    // Throws std::runtime_error saying which step failed.
    HeadlessContext();
    ~HeadlessContext();
    HeadlessContext(const HeadlessContext&) = delete;
    HeadlessContext& operator=(const HeadlessContext&) = delete;

    // Whether a display is named (DISPLAY or WAYLAND_DISPLAY): a window can then carry the
    // context.
    static bool displayNamed();

private:
    void* display = nullptr;
    void* context = nullptr;
    // A 1 × 1 framebuffer bound for the context's life: on a surfaceless context with none,
    // llvmpipe's timer queries read about 1 ns whatever a dispatch takes.
    unsigned framebuffer = 0;
    unsigned colour = 0;
};

} // namespace tessel
