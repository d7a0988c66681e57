#include "gui/Gui.h"

#include "gui/ConflictPicture.h"
#include "gui/NodeGraph.h"
#include "gui/SettingsWindow.h"
#include "platform/Diagnostics.h"
#include "platform/Gl.h"

#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

namespace tessel {

Gui::Gui(Window& window) {
    settingsWindowFlags = 0;
    nodeWindowFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize;
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO();
    ImGui::StyleColorsDark();
    ImGuiStyle& style = ImGui::GetStyle();
    style.WindowPadding = ImVec2(2.0f, 2.0f);
    style.FrameRounding = 0.0f;
    ImGui_ImplGlfw_InitForOpenGL(glfwGetCurrentContext(), true);
    ImGui_ImplOpenGL3_Init("#version 440");
    settingsWindowFlags |= ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                           ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                           ImGuiWindowFlags_NoBringToFrontOnFocus;
    overlayWindowFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs |
                         ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
    buildNodeGraph(window);
}

Gui::~Gui() {
    // Shut down so that a later Gui (tests build several) starts from a clean library state.
    GlRaiseSuspension suspension;
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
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

void Gui::draw(Window& window, const RelativeRect& settingsRect, KernelSet& kernels,
               RunStatistics& statistics) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    placeWindow(window, settingsRect);
    ImGui::Begin("SettingsWindow", nullptr, settingsWindowFlags);
    SettingsWindow::draw(window, kernels, statistics);
    ImGui::End();
    // A button may change the selected kernel after its own update: the picture follows it.
    ConflictPicture::refresh(window, kernels);
    ConflictPicture::drawCaption(window, overlayWindowFlags);
    ConflictPicture::drawLegend(window, overlayWindowFlags);
    for (const GraphNode& node : threadNodes()) {
        placeWindow(window, node.rect());
        node.draw(nodeWindowFlags);
    }
    for (const GraphNode& node : bankNodes()) {
        placeWindow(window, node.rect());
        node.draw(nodeWindowFlags);
    }
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    // The renderer loads GL through its own loader, past our post-call hook.
    raisePendingGlError();
}

} // namespace tessel
