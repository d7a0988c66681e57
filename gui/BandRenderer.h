#pragma once

#include "gui/NodeGraph.h"
#include "platform/GpuBuffer.h"
#include "platform/VertexArray.h"
#include "shaders/ShaderProgram.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessel {

// Draws the bands between thread and bank boxes with the edge shaders. All bands live in one
// position and one colour buffer on the GPU, made anew only when the bands change, and are drawn
// one triangle strip after the other as before. Needs a current GL context.
class BandRenderer {
public:
    // The edge shaders it reads from the shader folder.
    static constexpr const char* vertexFile = "vertex.glsl";
    static constexpr const char* fragmentFile = "fragment.glsl";

    // Builds the edge shaders from the shader folder.
    explicit BandRenderer(const std::string& shaderFolder);

    // Draws the graph's edges; version says whether they changed since the last upload.
    void draw(const NodeGraph& graph, std::uint64_t version);
    // Draws the edges of every graph given, two pictures side by side; version says whether any
    // of them changed since the last upload.
    void draw(const std::vector<const NodeGraph*>& graphs, std::uint64_t version);
    // The buffers hold the bands of this version.
    std::optional<std::uint64_t> uploadedVersion() const { return uploaded; }
    // The position buffer's GL name, 0 before the first upload or with no bands.
    GLuint positionBuffer() const { return positions ? positions->name() : 0; }

private:
    void upload(const std::vector<const NodeGraph*>& graphs);

    ShaderProgram program;
    bool built = false;
    VertexArray vertexArray;
    std::optional<GpuBuffer> positions;
    std::optional<GpuBuffer> colors;
    GLsizei bands = 0;
    std::optional<std::uint64_t> uploaded;
};

} // namespace tessel
