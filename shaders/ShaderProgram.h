#pragma once

#include "platform/Gl.h"
#include "shaders/Shader.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tessel {

// One linked GL program built from shader files. Defines must be set before the files are
// added: a shader copies them when it is created and never sees later ones.
class ShaderProgram {
public:
    ShaderProgram();
    ~ShaderProgram();
    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;
    ShaderProgram(ShaderProgram&&) = delete;
    ShaderProgram& operator=(ShaderProgram&&) = delete;

    // An existing name keeps its value.
    void define(std::string name, std::string value);
    // GLSL that every shader added later gets after its version line and defines, with the
    // file's own lines still counted from 1.
    void setPrelude(std::string text) { prelude = std::move(text); }
    // On failure the new shader is deleted and the program is left as it was.
    void addShaderFile(GLenum type, const std::string& path);
    // A SPIR-V module's entry point, specialized with the constants given (GL_ARB_gl_spirv); on
    // failure the shader is deleted and the program left as it was.
    void addSpirvShader(GLenum type, const std::vector<std::uint32_t>& words,
                        const std::string& entry = "main",
                        const std::vector<std::pair<std::uint32_t, std::uint32_t>>& constants = {});
    // Detaches and deletes every shader before looking at the status, so none remain either
    // way. Throws "Linker error: " + log.
    void link();
    // The deferred build: submitShaderFile compiles without asking for the result, submitLink
    // links without asking, finishBuild waits for both and reports as addShaderFile and link
    // do, compile errors first. Between submitting and finishing the driver may work on other
    // programs at the same time.
    void submitShaderFile(GLenum type, const std::string& path);
    void submitLink();
    void finishBuild();
    GLuint name() const { return id; }
    std::size_t shaderCount() const { return shaders.size(); }
    // The shaders added since the last link, in order.
    const std::vector<Shader>& attachedShaders() const { return shaders; }
    const DefineMap& defines() const { return defineMap; }

private:
    // Detaches and deletes the shaders, then throws "Linker error: " + log on failure.
    void checkLink();
    GLuint id = 0;
    std::vector<Shader> shaders;
    DefineMap defineMap;
    std::string prelude;
};

} // namespace tessel
