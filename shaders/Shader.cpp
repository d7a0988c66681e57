#include "shaders/Shader.h"

#include "platform/Diagnostics.h"

#include <iostream>
#include <stdexcept>
#include <utility>

namespace tessel {

Shader::Shader(GLenum type) : id(glCreateShader(type)) {}

Shader::~Shader() {
    release();
}

Shader::Shader(Shader&& other) noexcept
    : id(std::exchange(other.id, 0)), defineMap(std::move(other.defineMap)),
      submittedPath(std::move(other.submittedPath)) {}

Shader& Shader::operator=(Shader&& other) noexcept {
    if (this != &other) {
        release();
        id = std::exchange(other.id, 0);
        defineMap = std::move(other.defineMap);
        submittedPath = std::move(other.submittedPath);
    }
    return *this;
}

void Shader::release() noexcept {
    if (id != 0) {
        GlRaiseSuspension suspension;
        glDeleteShader(id);
        id = 0;
    }
}

void Shader::setDefines(DefineMap map) {
    defineMap = std::move(map);
}

std::string Shader::buildHeader(const std::string& versionLine) const {
    return buildShaderHeader(versionLine, defineMap);
}

void Shader::compileFile(const std::string& path, const std::string& prelude) {
    const std::string text = readShaderFile(path, prelude);
    try {
        compile(text);
    } catch (const std::exception& e) {
        throw std::runtime_error("Error in " + path + "\n" + e.what());
    }
}

void Shader::compile(std::string text) {
    submit(std::move(text));
    finish();
}

void Shader::submitFile(const std::string& path, const std::string& prelude) {
    submittedPath = path;
    std::string text = readShaderFile(path, prelude);
    try {
        submit(std::move(text));
    } catch (const std::exception& e) {
        throw std::runtime_error("Error in " + path + "\n" + e.what());
    }
}

void Shader::finishFile() {
    try {
        finish();
    } catch (const std::exception& e) {
        throw std::runtime_error("Error in " + submittedPath + "\n" + e.what());
    }
}

void Shader::submit(std::string text) {
    const std::string versionLine = extractVersionLine(text);
    const std::string header = buildHeader(versionLine);
    const GLchar* sources[] = {header.c_str(), text.c_str()};
    glShaderSource(id, 2, sources, nullptr);
    glCompileShader(id);
}

void Shader::specializeSpirv(
    const std::vector<std::uint32_t>& words, const std::string& entry,
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& constants) {
    glShaderBinary(1, &id, GL_SHADER_BINARY_FORMAT_SPIR_V_ARB, words.data(),
                   static_cast<GLsizei>(words.size() * sizeof(std::uint32_t)));
    std::vector<GLuint> ids;
    std::vector<GLuint> values;
    for (const auto& [constant, value] : constants) {
        ids.push_back(constant);
        values.push_back(value);
    }
    glSpecializeShaderARB(id, entry.c_str(), static_cast<GLuint>(ids.size()), ids.data(),
                          values.data());
    try {
        finish();
    } catch (const std::exception& e) {
        // The driver's log after the first line, which names a compile.
        const std::string what = e.what();
        const std::size_t log = what.find('\n');
        throw std::runtime_error("failed to specialize the SPIR-V module" +
                                 (log == std::string::npos ? std::string() : what.substr(log)));
    }
}

void Shader::finish() {
    GLint status = GL_FALSE;
    GLint logLength = 0;
    glGetShaderiv(id, GL_COMPILE_STATUS, &status);
    glGetShaderiv(id, GL_INFO_LOG_LENGTH, &logLength);
    std::string log;
    if (logLength > 0) {
        log.resize(static_cast<std::size_t>(logLength));
        glGetShaderInfoLog(id, logLength, nullptr, log.data());
        log = trimInfoLog(std::move(log));
    }
    if (status == GL_TRUE) {
        if (!log.empty()) {
            std::cerr << "shader info:\n" << log << '\n';
        }
        return;
    }
    throw std::runtime_error("failed to compile shader\n" + log);
}

} // namespace tessel
