#include "spirv/GlslCompiler.h"

#include "spirv/SpirvModule.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv/unified1/spirv.hpp11>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <list>
#include <mutex>
#include <regex>
#include <sstream>
#include <utility>

namespace tessel {
namespace {

// glslang's process-wide tables, set up once.
void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] { glslang::InitializeProcess(); });
}

std::string plainText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// #include through the including file's folder, then the folders given. A file is read once
// per request and kept until glslang releases it. The files being included are kept as a chain
// by depth, so that a cycle is refused and named rather than followed until memory runs out.
class FolderIncluder : public glslang::TShader::Includer {
public:
    FolderIncluder(const std::string& root, std::vector<std::string> folders,
                   std::function<std::string(const std::string&)> readFile)
        : folders(std::move(folders)), readFile(std::move(readFile)), chain{root} {}

    IncludeResult* includeLocal(const char* header, const char* includer, size_t depth) override {
        const std::filesystem::path from = std::filesystem::path(includer).parent_path();
        return find(header, {from}, depth);
    }
    // glslang asks here after a local search that found nothing, or refused: a refusal stands.
    IncludeResult* includeSystem(const char* header, const char* /*includer*/,
                                 size_t depth) override {
        if (!refusal.empty() && refusedHeader == header) {
            const std::string why = std::exchange(refusal, std::string());
            return refused(why);
        }
        return find(header, {}, depth);
    }
    void releaseInclude(IncludeResult* result) override {
        for (auto at = kept.begin(); at != kept.end(); ++at) {
            if (at->result.get() == result) {
                kept.erase(at);
                return;
            }
        }
    }

    std::vector<std::string> read;

private:
    struct Kept {
        std::string text;
        std::unique_ptr<IncludeResult> result;
    };

    IncludeResult* find(const char* header, std::vector<std::filesystem::path> first,
                        std::size_t depth) {
        if (depth > mostIncludeDepth) {
            return refusedFor(header, "#include nests deeper than " +
                                          std::to_string(mostIncludeDepth) + " files");
        }
        chain.resize(std::min(chain.size(), depth));
        for (const std::string& folder : folders) {
            first.emplace_back(folder);
        }
        for (const std::filesystem::path& folder : first) {
            const std::filesystem::path candidate = folder / header;
            std::error_code missing;
            if (!std::filesystem::exists(candidate, missing)) {
                continue;
            }
            const std::string name = candidate.string();
            for (const std::string& including : chain) {
                std::error_code ignored;
                if (std::filesystem::equivalent(including, candidate, ignored)) {
                    std::string cycle;
                    for (const std::string& link : chain) {
                        cycle += (cycle.empty() ? "" : " includes ") + link;
                    }
                    return refusedFor(header, "an #include cycle: " + cycle + " includes " + name);
                }
            }
            std::string text;
            try {
                text = readFile ? readFile(name) : plainText(name);
            } catch (const std::exception& e) {
                return refusedFor(header, e.what());
            }
            read.push_back(name);
            chain.push_back(name);
            kept.push_back({std::move(text), nullptr});
            Kept& k = kept.back();
            k.result = std::make_unique<IncludeResult>(name, k.text.data(), k.text.size(), nullptr);
            return k.result.get();
        }
        return refused(std::string("file not found: ") + header);
    }

    IncludeResult* refusedFor(const char* header, const std::string& why) {
        refusedHeader = header;
        refusal = why;
        return refused(why);
    }
    // An empty name and the reason: glslang reports it at the #include's line.
    IncludeResult* refused(const std::string& why) {
        kept.push_back({why, nullptr});
        Kept& k = kept.back();
        k.result = std::make_unique<IncludeResult>("", k.text.data(), k.text.size(), nullptr);
        return k.result.get();
    }

    std::vector<std::string> folders;
    std::function<std::string(const std::string&)> readFile;
    // The shader, then each file being included, by depth.
    std::vector<std::string> chain;
    // The last header refused for a reason of its own, and the reason.
    std::string refusedHeader;
    std::string refusal;
    // A list: a result's text must not move while glslang holds it.
    std::list<Kept> kept;
};

// glslang's "ERROR: FILE:LINE: TEXT" as a compiler's "FILE:LINE: error: TEXT"; its summary
// lines ("1 compilation errors.  No code generated.") are no messages of their own.
void collect(const std::string& log, GlslCompilation& out) {
    static const std::regex located(R"(^(ERROR|WARNING): (.+?):(\d+): (.*)$)");
    static const std::regex unlocated(R"(^(ERROR|WARNING): (.*)$)");
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        std::smatch m;
        if (std::regex_match(line, m, located)) {
            const bool error = m[1] == "ERROR";
            // glslang names the preamble, where the -D defines stand, string -1.
            const std::string place =
                m[2] == "-1" ? std::string("<command line>:1:1") : m[2].str() + ":" + m[3].str();
            (error ? out.errors : out.warnings)
                .push_back(place + (error ? ": error: " : ": warning: ") + m[4].str());
        } else if (std::regex_match(line, m, unlocated)) {
            const std::string text = m[2].str();
            if (text.find("compilation errors") != std::string::npos ||
                text.find("No code generated") != std::string::npos || text.empty()) {
                continue;
            }
            (m[1] == "ERROR" ? out.errors : out.warnings).push_back(text);
        }
    }
}

// The words glslang writes for a file name in OpString: each byte sign-extended as it is
// shifted into its word, so that a byte of 0x80 or more fills the rest of the word with ones
// and loses the bytes after it in that word.
std::vector<std::uint32_t> glslangStringWords(const std::string& text) {
    std::vector<std::uint32_t> words((text.size() + 4) / 4, 0u);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto sign = static_cast<std::int32_t>(static_cast<signed char>(text[i]));
        words[i / 4] |= static_cast<std::uint32_t>(sign) << (8 * (i % 4));
    }
    return words;
}

// The module with each file name glslang mangled (any byte of 0x80 or more: é.comp) written
// whole again, matched against the names it was given: the shader's and its includes'.
std::vector<std::uint32_t> withFileNamesWhole(const std::vector<std::uint32_t>& words,
                                              const std::vector<std::string>& names) {
    SpirvModule module = SpirvModule::parse(words);
    bool changed = false;
    for (SpirvInstruction& i : module.instructions) {
        if (i.opcode != static_cast<std::uint32_t>(spv::Op::OpString) || i.operands.size() < 2) {
            continue;
        }
        const std::vector<std::uint32_t> held(i.operands.begin() + 1, i.operands.end());
        for (const std::string& name : names) {
            const bool ascii = std::all_of(name.begin(), name.end(), [](char c) {
                return static_cast<unsigned char>(c) < 0x80;
            });
            if (!ascii && glslangStringWords(name) == held) {
                const std::vector<std::uint32_t> whole = stringWords(name);
                i.operands.resize(1);
                i.operands.insert(i.operands.end(), whole.begin(), whole.end());
                changed = true;
                break;
            }
        }
    }
    return changed ? module.words() : words;
}

} // namespace

GlslFlavour flavourOf(const std::string& source) {
    static const std::regex vulkanLayout(R"(layout\s*\([^)]*\b(push_constant|set\s*=))");
    return std::regex_search(source, vulkanLayout) ? GlslFlavour::Vulkan : GlslFlavour::OpenGL;
}

GlslCompilation compileGlsl(const std::string& path, const std::string& source,
                            const GlslOptions& options) {
    initialiseOnce();
    GlslCompilation out;
    out.flavour = options.flavour == GlslFlavour::Auto ? flavourOf(source) : options.flavour;
    const bool vulkan = out.flavour == GlslFlavour::Vulkan;
    glslang::TShader shader(EShLangCompute);
    const char* text = source.c_str();
    const int length = static_cast<int>(source.size());
    const char* name = path.c_str();
    shader.setStringsWithLengthsAndNames(&text, &length, &name, 1);
    // #include as compilers take it, without the shader naming the extension.
    std::string preamble = "#extension GL_GOOGLE_include_directive : enable\n";
    for (const auto& [define, value] : options.defines) {
        preamble += "#define " + define + " " + (value.empty() ? "1" : value) + "\n";
    }
    shader.setPreamble(preamble.c_str());
    shader.setEnvInput(glslang::EShSourceGlsl, EShLangCompute,
                       vulkan ? glslang::EShClientVulkan : glslang::EShClientOpenGL, 100);
    shader.setEnvClient(vulkan ? glslang::EShClientVulkan : glslang::EShClientOpenGL,
                        vulkan ? glslang::EShTargetVulkan_1_1 : glslang::EShTargetOpenGL_450);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    int flags = EShMsgSpvRules | EShMsgCascadingErrors;
    if (vulkan) {
        flags |= EShMsgVulkanRules;
    }
    const auto messages = static_cast<EShMessages>(flags);
    FolderIncluder includer(path, options.includeFolders, options.readFile);
    const bool parsed =
        shader.parse(GetDefaultResources(), 450, ENoProfile, false, false, messages, includer);
    out.included = includer.read;
    if (!parsed) {
        collect(shader.getInfoLog(), out);
        if (out.errors.empty()) {
            out.errors.push_back(path + ": error: the shader does not compile");
        }
        return out;
    }
    collect(shader.getInfoLog(), out);
    glslang::TProgram program;
    program.addShader(&shader);
    if (!program.link(messages)) {
        collect(program.getInfoLog(), out);
        if (out.errors.empty()) {
            out.errors.push_back(path + ": error: the shader does not link");
        }
        return out;
    }
    glslang::SpvOptions spv;
    spv.generateDebugInfo = true;
    spv.validate = false;
    std::vector<unsigned int> words;
    glslang::GlslangToSpv(*program.getIntermediate(EShLangCompute), words, &spv);
    std::vector<std::string> names = out.included;
    names.push_back(path);
    out.words = withFileNamesWhole(std::vector<std::uint32_t>(words.begin(), words.end()), names);
    return out;
}

} // namespace tessel
