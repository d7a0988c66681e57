#pragma once

#include <string>
#include <vector>

namespace tessel {

// The folder a checkout keeps its GLSL in, under the working directory.
inline constexpr const char* checkoutShaderFolder = "shader";

// folder/name, written the way the program opens it and names it in messages.
std::string shaderPath(const std::string& folder, const std::string& name);

// The folders the program may read its GLSL from, in the order they are tried: the one given on
// the command line (when given), shader/ under the working directory, and the installed folder
// beside the executable, ../share/bank-conflicts/shader.
std::vector<std::string> shaderFolderCandidates(const std::string& givenFolder,
                                                const std::string& executablePath);

// The first candidate that holds any of the files named (the program's: programShaderFolder); a
// folder that holds some of them is taken, so that a missing or broken file is reported by name.
// Throws std::runtime_error naming every folder tried when none holds any.
std::string findShaderFolder(const std::vector<std::string>& candidates,
                             const std::vector<std::string>& names);

// The running program's own file, "" when the system does not tell.
std::string executablePath();

} // namespace tessel
