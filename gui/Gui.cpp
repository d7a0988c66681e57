#include "gui/Gui.h"

#include "gui/LayoutFile.h"

#include "platform/Diagnostics.h"
#include "platform/Gl.h"
#include "platform/OutputFile.h"
#include "shaders/ShaderSource.h"

#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <optional>
#include <stdexcept>

namespace tessel {
namespace {

// The theme the GUI library's colours, which are global, were last set for.
Theme currentTheme = Theme::Dark;

// The GUI library would read and write its layout file on its own: without bound, blocking on a
// FIFO of that name, and trusting whatever it holds. The layout is read and written here instead,
// with the rules for every file the program touches: it reads a regular file of at most 1 MiB,
// takes only a layout it wrote itself (anything else is ignored with a warning and the GUI starts
// from its defaults) and replaces the file in one step.
constexpr const char* layoutFileName = "imgui.ini";

void loadLayoutFile() {
    std::string text;
    try {
        text = readFileBounded(layoutFileName);
    } catch (const std::exception& e) {
        if (std::string(e.what()).rfind("could not find ", 0) != 0) {
            std::cerr << "WAR: " << e.what() << "; the GUI starts with its default layout\n";
        }
        return;
    }
    if (text.empty()) {
        return;
    }
    const std::optional<std::string> layout = vouchedLayout(text);
    if (!layout) {
        std::cerr << "WAR: ignoring " << layoutFileName
                  << ": the program did not write it, or it was changed since; the GUI starts with "
                     "its default layout\n";
        return;
    }
    ImGui::LoadIniSettingsFromMemory(layout->data(), layout->size());
}

void saveLayoutFile() {
    ImGui::GetIO().WantSaveIniSettings = false;
    std::size_t size = 0;
    const char* text = ImGui::SaveIniSettingsToMemory(&size);
    const std::string error =
        replaceFileAtomically(layoutFileName, layoutFileText(std::string(text, size)));
    if (!error.empty()) {
        std::cerr << "WAR: " << error << '\n';
    }
}

} // namespace

Gui::Gui(Window& window) {
    settingsWindowFlags = 0;
    // A box whose label is a little too large for it at some scale clips the label rather than
    // growing a scrollbar over it.
    nodeWindowFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    loadLayoutFile();
    setTheme(Theme::Dark);
    ImGuiStyle& style = ImGui::GetStyle();
    style.WindowPadding = ImVec2(2.0f, 2.0f);
    style.FrameRounding = 0.0f;
    // The whole GUI can be used with the keyboard: arrows move, Space acts, Ctrl+Tab changes
    // window.
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // On a high-density screen the text and every size the GUI draws in pixels grow with the
    // content scale; at 1 the built-in font stays as it is.
    const float scale = window.contentScale();
    if (scale != 1.0f) {
        ImFontConfig font;
        font.SizePixels = 13.0f * scale;
        ImGui::GetIO().Fonts->AddFontDefault(&font);
        style.ScaleAllSizes(scale);
        // The library leaves borders as they are; they grow with the text too.
        for (float* border :
             {&style.WindowBorderSize, &style.ChildBorderSize, &style.PopupBorderSize,
              &style.FrameBorderSize, &style.TabBorderSize}) {
            *border = *border > 0.0f ? std::max(1.0f, std::floor(*border * scale)) : 0.0f;
        }
    }
    ImGui_ImplGlfw_InitForOpenGL(window.glfwHandle(), true);
    // Key, character, button, scroll and cursor events go through the window's queue instead of
    // the back-end's callbacks, which it delivers a frame's share to; at shut-down the back-end
    // puts back the callbacks it found, none.
    window.captureInput();
    ImGui_ImplOpenGL3_Init("#version 440");
    settingsWindowFlags |= ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                           ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                           ImGuiWindowFlags_NoBringToFrontOnFocus;
    overlayWindowFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs |
                         ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
}

Gui::~Gui() {
    // Shut down so that a later Gui (tests build several) starts from a clean library state.
    GlRaiseSuspension suspension;
    saveLayoutFile();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
}

void Gui::deliverInput(Window& window) {
    GLFWwindow* handle = window.glfwHandle();
    pressedInShare.fill(false);
    for (const InputEvent& e : window.input().takeFrame()) {
        switch (e.kind) {
        case InputEvent::Kind::Key:
            ImGui_ImplGlfw_KeyCallback(handle, e.code, e.scancode, e.action, e.mods);
            break;
        case InputEvent::Kind::Char:
            ImGui_ImplGlfw_CharCallback(handle, static_cast<unsigned int>(e.code));
            break;
        case InputEvent::Kind::Button:
            ImGui_ImplGlfw_MouseButtonCallback(handle, e.code, e.action, e.mods);
            if (e.code >= 0 && static_cast<std::size_t>(e.code) < deliveredButtons.size()) {
                const auto button = static_cast<std::size_t>(e.code);
                deliveredButtons[button] = e.action != InputQueue::releaseAction;
                pressedInShare[button] |= e.action != InputQueue::releaseAction;
            }
            break;
        case InputEvent::Kind::Scroll:
            ImGui_ImplGlfw_ScrollCallback(handle, e.scrollX, e.scrollY);
            break;
        case InputEvent::Kind::Cursor:
            deliveredPointer = ImVec2(static_cast<float>(e.scrollX), static_cast<float>(e.scrollY));
            break;
        }
    }
}

void Gui::placeWindow(const SizeSource& size, const RelativeRect& rect) {
    const auto height = static_cast<std::int64_t>(size.height());
    const auto top = height - rect.height() - rect.y();
    ImGui::SetNextWindowPos(ImVec2(static_cast<float>(rect.x()), static_cast<float>(top)),
                            ImGuiCond_Always, ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(
        ImVec2(static_cast<float>(rect.width()), static_cast<float>(rect.height())),
        ImGuiCond_Always);
}

void Gui::beginFrame(Window& window) {
    deliverInput(window);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    // The back-end has just asked the window system for the window's size: had the window gone,
    // the GUI would be handed a size it cannot use.
    window.raiseRecordedError();
    // The back-end has just read where the pointer is and which buttons are down now; the GUI
    // sees both as the last event it was given left them, so a click lands where it was made and
    // after what came before it.
    ImGuiIO& io = ImGui::GetIO();
    if (deliveredPointer && ImGui::IsMousePosValid(&io.MousePos)) {
        io.MousePos = *deliveredPointer;
    }
    static_assert(sizeof(io.MouseDown) / sizeof(io.MouseDown[0]) == 5);
    for (std::size_t i = 0; i < deliveredButtons.size(); ++i) {
        io.MouseDown[i] = deliveredButtons[i] || pressedInShare[i];
    }
    ImGui::NewFrame();
}

bool Gui::savePressed() {
    return ImGui::GetIO().KeyCtrl && ImGui::IsKeyPressed(GLFW_KEY_S, false);
}

bool Gui::pausePressed() {
    return ImGui::IsKeyPressed(GLFW_KEY_F8, false);
}

bool Gui::pinPressed() {
    return ImGui::IsKeyPressed(GLFW_KEY_F6, false);
}

bool Gui::screenshotPressed() {
    return !ImGui::GetIO().KeyShift && ImGui::IsKeyPressed(GLFW_KEY_F12, false);
}

bool Gui::pictureExportPressed() {
    return ImGui::GetIO().KeyShift && ImGui::IsKeyPressed(GLFW_KEY_F12, false);
}

ImVec4 Gui::toneColour(Tone tone) {
    const bool light = currentTheme == Theme::Light;
    switch (tone) {
    case Tone::Failure:
        return light ? ImVec4(0.75f, 0.1f, 0.05f, 1.0f) : ImVec4(1.0f, 0.35f, 0.3f, 1.0f);
    case Tone::Warning:
        return light ? ImVec4(0.65f, 0.33f, 0.0f, 1.0f) : ImVec4(1.0f, 0.6f, 0.2f, 1.0f);
    case Tone::Success:
        break;
    }
    return light ? ImVec4(0.1f, 0.45f, 0.1f, 1.0f) : ImVec4(0.6f, 0.9f, 0.6f, 1.0f);
}

void Gui::setTheme(Theme theme) {
    currentTheme = theme;
    if (theme == Theme::Light) {
        ImGui::StyleColorsLight();
    } else {
        ImGui::StyleColorsDark();
    }
}

std::optional<float> Gui::draggedEdge(const SizeSource& size, float x, const char* id) {
    // A handle a few pixels wide over the edge, at full height, in a window of its own so that
    // it stays above the windows either side; only this edge resizes, so no other edge of the
    // window takes a click meant for a widget near it.
    const float half = 3.0f * std::max(1.0f, size.scale());
    ImGui::SetNextWindowPos(ImVec2(x - half, 0.0f), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(2.0f * half, static_cast<float>(size.height())),
                             ImGuiCond_Always);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1.0f, 1.0f));
    ImGui::Begin(id, nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNav |
                     ImGuiWindowFlags_NoFocusOnAppearing);
    ImGui::InvisibleButton(id, ImGui::GetContentRegionAvail());
    std::optional<float> dragged;
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    }
    if (ImGui::IsItemActive() && ImGui::GetIO().MouseDelta.x != 0.0f) {
        dragged = ImGui::GetIO().MousePos.x;
    }
    ImGui::End();
    ImGui::PopStyleVar(2);
    return dragged;
}

void Gui::showTooltip(const std::string& text) {
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 30.0f);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

void Gui::endFrame() {
    ImGui::Render();
    // The library asks for a save a few seconds after the layout changed.
    if (ImGui::GetIO().WantSaveIniSettings) {
        saveLayoutFile();
    }
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    // The renderer loads GL through its own loader, past our post-call hook.
    raisePendingGlError();
}

} // namespace tessel
