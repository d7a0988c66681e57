#include "shaders/ShaderSource.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tessel {

std::string readShaderFile(const std::string& path, const std::string& prelude) {
    std::ifstream file(path);
    if (!file.is_open()) {
        throw std::runtime_error("could not find " + path);
    }
    std::string text;
    if (!prelude.empty()) {
        text += prelude;
        text += "\n#line 1\n";
    }
    text.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return text;
}

std::string extractVersionLine(std::string& text) {
    const std::size_t start = text.find("#version");
    if (start == std::string::npos) {
        throw std::runtime_error("could not find #version in shader");
    }
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
        end = text.size();
    }
    std::string line = text.substr(start, end - start);
    text.erase(start, end - start);
    return line;
}

std::string buildShaderHeader(const std::string& versionLine, const DefineMap& defines) {
    std::string header = versionLine + "\n";
    for (const auto& [name, value] : defines) {
        header += "#define " + name + " " + value + "\n";
    }
    header += "#line 1\n";
    return header;
}

std::string trimInfoLog(std::string log) {
    while (!log.empty() && log.back() == '\0') {
        log.pop_back();
    }
    return log;
}

} // namespace tessel
