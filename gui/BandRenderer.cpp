#include "gui/BandRenderer.h"

#include "shaders/ShaderFolder.h"

#include <vector>

namespace tessel {

BandRenderer::BandRenderer(const std::string& shaderFolder) {
    // Submitted only: the driver builds them while the rest of the start-up goes on, and the
    // first draw waits for them.
    program.submitShaderFile(GL_VERTEX_SHADER, shaderPath(shaderFolder, vertexFile));
    program.submitShaderFile(GL_FRAGMENT_SHADER, shaderPath(shaderFolder, fragmentFile));
    program.submitLink();
    vertexArray.setAttributeFormat(10, 5, GL_FLOAT, 2, 0);
    vertexArray.setAttributeFormat(11, 6, GL_FLOAT, 3, 0);
}

void BandRenderer::upload(const std::vector<const NodeGraph*>& graphs) {
    std::vector<float> position;
    std::vector<float> color;
    bands = 0;
    for (const NodeGraph* graph : graphs) {
        for (const EdgeMesh& mesh : graph->edges()) {
            const auto p = mesh.positionData();
            const auto c = mesh.colorData();
            position.insert(position.end(), p.begin(), p.end());
            color.insert(color.end(), c.begin(), c.end());
        }
        bands += static_cast<GLsizei>(graph->edges().size());
    }
    positions.reset();
    colors.reset();
    if (bands > 0) {
        positions.emplace(GL_ARRAY_BUFFER,
                          static_cast<std::int32_t>(position.size() * sizeof(float)),
                          position.data(), 0);
        colors.emplace(GL_ARRAY_BUFFER, static_cast<std::int32_t>(color.size() * sizeof(float)),
                       color.data(), 0);
    }
}

void BandRenderer::draw(const NodeGraph& graph, std::uint64_t version) {
    draw(std::vector<const NodeGraph*>{&graph}, version);
}

void BandRenderer::draw(const std::vector<const NodeGraph*>& graphs, std::uint64_t version) {
    if (!built) {
        program.finishBuild();
        built = true;
    }
    if (uploaded != version) {
        upload(graphs);
        uploaded = version;
    }
    if (bands == 0) {
        return;
    }
    vertexArray.bind();
    glBindVertexBuffer(10, positions->name(), 0, 8);
    glBindVertexBuffer(11, colors->name(), 0, 12);
    glUseProgram(program.name());
    // One strip of four vertices a band, in the order the bands were made.
    for (GLsizei band = 0; band < bands; ++band) {
        glDrawArrays(GL_TRIANGLE_STRIP, 4 * band, 4);
    }
}

} // namespace tessel
