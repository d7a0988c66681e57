#pragma once

#include "platform/Gl.h"
#include "shaders/ShaderSource.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tessel {

// Owns one GL shader object. Moves leave 0 behind, so only one object ever deletes a name.
class Shader {
public:
    explicit Shader(GLenum type);
    ~Shader();
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;
    Shader(Shader&& other) noexcept;
    Shader& operator=(Shader&& other) noexcept;

    void setDefines(DefineMap map);
    std::string buildHeader(const std::string& versionLine) const;
    // Errors name the file: "Error in " + path + "\n" + the cause.
    void compileFile(const std::string& path, const std::string& prelude);
    // Throws "failed to compile shader\n" + log; a successful compile's log is printed.
    void compile(std::string text);
    // A SPIR-V module in place of GLSL (GL_ARB_gl_spirv), its entry point specialized with the
    // constants given (id, value); throws "failed to specialize the SPIR-V module\n" + log.
    // Needs a context with the extension.
    void specializeSpirv(const std::vector<std::uint32_t>& words, const std::string& entry,
                         const std::vector<std::pair<std::uint32_t, std::uint32_t>>& constants);
    // The two halves of compileFile, for building many shaders side by side: submitFile reads
    // the file (throwing its errors) and hands the source to the driver without asking for the
    // result; finishFile waits for the result and reports it as compileFile does.
    void submitFile(const std::string& path, const std::string& prelude);
    void finishFile();
    // Deletes the GL shader now; the object then holds 0.
    void release() noexcept;
    GLuint name() const { return id; }
    const DefineMap& defines() const { return defineMap; }

private:
    void submit(std::string text);
    void finish();
    GLuint id = 0;
    DefineMap defineMap;
    std::string submittedPath;
};

} // namespace tessel
