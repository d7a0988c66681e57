#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tessel {

// Which GLSL a compute shader is written in: OpenGL's, or Vulkan's (descriptor sets, push
// constants); Auto takes Vulkan's where the source uses either.
enum class GlslFlavour { Auto, OpenGL, Vulkan };

struct GlslOptions {
    // Searched, in order, after the including file's own folder, for #include "..." and <...>.
    std::vector<std::string> includeFolders;
    // -D NAME[=VALUE]: VALUE empty is defined as 1.
    std::vector<std::pair<std::string, std::string>> defines;
    GlslFlavour flavour = GlslFlavour::Auto;
    // Reads an included file, or throws std::runtime_error saying why it will not (a FIFO, a
    // device, a folder, a file too large): whoever compiles outside input gives a reader that
    // checks. Unset, a file is read as it is.
    std::function<std::string(const std::string& path)> readFile;
};

// How deep #include may nest: past it, or round a cycle, the include is refused and named.
constexpr std::size_t mostIncludeDepth = 64;

// A compute shader compiled by glslang to SPIR-V 1.0 with its source lines (OpLine), or the
// compiler's messages, each as "FILE:LINE: error: TEXT" ("FILE: error: TEXT" where it names no
// line).
struct GlslCompilation {
    std::vector<std::uint32_t> words;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    // The flavour it was compiled as.
    GlslFlavour flavour = GlslFlavour::OpenGL;
    // The files #include read, in the order it read them, whether or not the shader compiled.
    std::vector<std::string> included;
};

// path names the source in messages and is where relative includes start.
GlslCompilation compileGlsl(const std::string& path, const std::string& source,
                            const GlslOptions& options);

// The flavour Auto takes for this source.
GlslFlavour flavourOf(const std::string& source);

} // namespace tessel
