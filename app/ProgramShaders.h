#pragma once

#include <string>
#include <vector>

namespace tessel {

// Every file the program reads from its shader folder: the edge shaders and every kernel of the
// table.
std::vector<std::string> programShaderFiles();

// The folder the window and the sweep read their GLSL from: the first of --shader-dir (empty
// when not given), shader/ and the installed folder that holds any of the program's files. A
// given folder that holds none is said in a WAR: line on standard error; throws, naming every
// folder tried, when none holds any.
std::string programShaderFolder(const std::string& givenFolder);

} // namespace tessel
