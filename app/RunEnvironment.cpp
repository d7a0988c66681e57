#include "app/RunEnvironment.h"

#include "platform/Gl.h"

namespace tessel {
namespace {

std::string glText(GLenum name) {
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    return text != nullptr ? text : "";
}

} // namespace

RendererInfo currentRenderer() {
    return describeRenderer(glText(GL_RENDERER), glText(GL_VERSION));
}

void stampEnvironment(StudyRow& row, const RendererInfo& renderer) {
    row.renderer = renderer.renderer;
    row.driver = renderer.driver;
    row.glVersion = renderer.glVersion;
    stampProgram(row);
}

void stampProgram(StudyRow& row) {
    row.programVersion = TESSEL_VERSION;
}

} // namespace tessel
