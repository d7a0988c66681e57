#include "shaders/ShaderFolder.h"

#include <filesystem>
#include <stdexcept>

namespace tessel {

std::string shaderPath(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::vector<std::string> shaderFolderCandidates(const std::string& givenFolder,
                                                const std::string& executablePath) {
    std::vector<std::string> candidates;
    if (!givenFolder.empty()) {
        candidates.push_back(givenFolder);
    }
    candidates.push_back(checkoutShaderFolder);
    if (!executablePath.empty()) {
        const std::filesystem::path installed =
            std::filesystem::path(executablePath).parent_path() / ".." / "share" /
            "bank-conflicts" / "shader";
        candidates.push_back(installed.lexically_normal().string());
    }
    return candidates;
}

std::string findShaderFolder(const std::vector<std::string>& candidates,
                             const std::vector<std::string>& names) {
    std::string tried;
    for (const std::string& folder : candidates) {
        for (const std::string& name : names) {
            // Whatever stands there counts, a broken file too: it is then reported by name.
            std::error_code error;
            if (std::filesystem::exists(
                    std::filesystem::symlink_status(shaderPath(folder, name), error))) {
                return folder;
            }
        }
        tried += (tried.empty() ? "" : ", ") + folder;
    }
    throw std::runtime_error("could not find the shader files (vertex.glsl and the kernels) in " +
                             tried);
}

std::string executablePath() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.string();
}

} // namespace tessel
