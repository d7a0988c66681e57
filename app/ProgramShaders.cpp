#include "app/ProgramShaders.h"

#include "experiments/KernelTable.h"
#include "gui/BandRenderer.h"
#include "shaders/ShaderFolder.h"

#include <iostream>

namespace tessel {

std::vector<std::string> programShaderFiles() {
    std::vector<std::string> names = {BandRenderer::vertexFile, BandRenderer::fragmentFile};
    for (const std::string& kernel : kernelFileNames()) {
        names.push_back(kernel);
    }
    return names;
}

std::string programShaderFolder(const std::string& givenFolder) {
    const std::string folder = findShaderFolder(
        shaderFolderCandidates(givenFolder, executablePath()), programShaderFiles());
    if (!givenFolder.empty() && folder != givenFolder) {
        std::cerr << "WAR: --shader-dir " << givenFolder << " holds no shader files; reading "
                  << folder << '\n';
    }
    return folder;
}

} // namespace tessel
