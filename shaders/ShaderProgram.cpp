#include "shaders/ShaderProgram.h"

#include "platform/Diagnostics.h"

#include <stdexcept>
#include <utility>

namespace tessel {

ShaderProgram::ShaderProgram() : id(glCreateProgram()) {}

ShaderProgram::~ShaderProgram() {
    GlRaiseSuspension suspension;
    shaders.clear();
    if (id != 0) {
        glDeleteProgram(id);
        id = 0;
    }
}

void ShaderProgram::define(std::string name, std::string value) {
    defineMap.try_emplace(std::move(name), std::move(value));
}

void ShaderProgram::addShaderFile(GLenum type, const std::string& path) {
    Shader shader(type);
    shader.setDefines(defineMap);
    shader.compileFile(path, prelude);
    glAttachShader(id, shader.name());
    shaders.push_back(std::move(shader));
}

void ShaderProgram::addSpirvShader(
    GLenum type, const std::vector<std::uint32_t>& words, const std::string& entry,
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& constants) {
    Shader shader(type);
    shader.specializeSpirv(words, entry, constants);
    glAttachShader(id, shader.name());
    shaders.push_back(std::move(shader));
}

void ShaderProgram::submitShaderFile(GLenum type, const std::string& path) {
    Shader shader(type);
    shader.setDefines(defineMap);
    shader.submitFile(path, prelude);
    glAttachShader(id, shader.name());
    shaders.push_back(std::move(shader));
}

void ShaderProgram::submitLink() {
    glLinkProgram(id);
}

void ShaderProgram::finishBuild() {
    for (Shader& shader : shaders) {
        shader.finishFile();
    }
    checkLink();
}

void ShaderProgram::link() {
    glLinkProgram(id);
    checkLink();
}

void ShaderProgram::checkLink() {
    for (const Shader& shader : shaders) {
        glDetachShader(id, shader.name());
    }
    for (Shader& shader : shaders) {
        shader.release();
    }
    shaders.clear();
    GLint status = GL_FALSE;
    glGetProgramiv(id, GL_LINK_STATUS, &status);
    if (status == GL_TRUE) {
        return;
    }
    GLint logLength = 0;
    glGetProgramiv(id, GL_INFO_LOG_LENGTH, &logLength);
    std::string log;
    if (logLength > 0) {
        log.resize(static_cast<std::size_t>(logLength));
        glGetProgramInfoLog(id, logLength, nullptr, log.data());
        log = trimInfoLog(std::move(log));
    }
    throw std::runtime_error("Linker error: " + log);
}

} // namespace tessel
