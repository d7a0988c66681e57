#include "app/InspectOptions.h"

#include "experiments/RequestModel.h"
#include "inspect/InputValue.h"
#include "platform/OutputFile.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cstring>
#include <stdexcept>

namespace tessel {
namespace {

// A decimal number of 32 bits, 0 included; none for anything else.
std::optional<std::uint32_t> wholeNumber(const std::string& text) {
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [rest, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || rest != end || text.empty()) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::uint32_t> positive(const std::string& text) {
    const auto value = wholeNumber(text);
    return value && *value > 0 ? value : std::nullopt;
}

// NAME=VALUE split at the first '='; none where there is no '=' or nothing before it.
std::optional<std::pair<std::string, std::string>> assignment(const std::string& typed) {
    const std::size_t equals = typed.find('=');
    if (equals == 0 || equals == std::string::npos) {
        return std::nullopt;
    }
    return std::make_pair(typed.substr(0, equals), typed.substr(equals + 1));
}

} // namespace

void addInspectInputs(CLI::App& app, InspectCommand& command) {
    InspectOptions& o = command.options;
    CLI::App* inspect = &app;
    inspect->add_option("-I", o.glsl.includeFolders, "a folder #include searches, repeatable")
        ->option_text("DIR");
    inspect->add_option("-D", command.definesTyped, "a macro NAME, or NAME=VALUE, repeatable")
        ->option_text("NAME[=VALUE]");
    inspect
        ->add_option("--flavour", command.flavourTyped,
                     "the GLSL's flavour: opengl, vulkan, or auto (vulkan where it uses "
                     "descriptor sets or push constants)")
        ->option_text("auto");
    inspect->add_option("--groups", command.groupsTyped, "work groups to dispatch: X[,Y[,Z]]")
        ->option_text("1");
    inspect
        ->add_option("--record-groups", o.recordGroups,
                     "the first N work groups record their accesses; the others run unrecorded")
        ->option_text("N=4")
        ->check(CLI::Range(1u, 1u << 20));
    inspect
        ->add_option("--record-memory", o.recordMemoryMiB,
                     "the most memory the records may take, 1 to 1536 MiB; where the recorded "
                     "groups would need more, fewer groups record, and that is said")
        ->option_text("MiB=512")
        ->check(CLI::Range(1u, 1536u));
    inspect
        ->add_option("--loop-budget", o.loopBudget,
                     "passes of loops a lane makes over the run, of every loop together, before "
                     "the loop it is in is left and said, 1 to 65000 (llvmpipe stops them at "
                     "65,535 unsaid)")
        ->option_text("N=65000")
        ->check(CLI::Range(1u, 65000u));
    inspect->add_option("--banks", o.banks, "banks of 4-byte words, 16 or 32")
        ->option_text("32")
        ->check(CLI::IsMember({16, 32}));
    inspect->add_option("--wave", o.wave, "lanes of one request, 16, 32 or 64 (default: banks)")
        ->option_text("N")
        ->check(CLI::IsMember(validWaves()));
    inspect
        ->add_option("--constant", command.constantsTyped,
                     "the specialization constant of SpecId ID set to VALUE (an integer, or a "
                     "number with a point for a float), repeatable")
        ->option_text("ID=VALUE");
    inspect
        ->add_option("--set", command.setsTyped,
                     "a uniform, or a member of a uniform or push-constant block (NAME or "
                     "BLOCK.NAME), set to VALUE (the others are zeros), repeatable")
        ->option_text("NAME=VALUE");
    inspect
        ->add_option("--buffer", command.buffersTyped,
                     "what the storage buffer at BINDING starts with: zeros, iota (each word its "
                     "index), random[:SEED] (the default) or @FILE, repeatable")
        ->option_text("BINDING=FILL");
    inspect
        ->add_option("--buffer-size", command.bufferSizesTyped,
                     "the size of the storage buffer at BINDING, 4 to 2^30 bytes (default 1 MiB, "
                     "or the file's), repeatable")
        ->option_text("BINDING=BYTES");
    inspect->add_option("--seed", o.seed, "the seed of the storage buffers' random words")
        ->option_text("1");
}

CLI::App* addInspectCommand(CLI::App& app, InspectCommand& command) {
    CLI::App* inspect = app.add_subcommand(
        "inspect", "Run your own compute shader (GLSL or SPIR-V) with every shared-memory access "
                   "recorded, and report each access site's bank conflicts by source line.");
    inspect
        ->add_option("FILE", command.options.path,
                     "a GLSL compute shader, or a SPIR-V module (.spv)")
        ->required();
    addInspectInputs(*inspect, command);
    inspect
        ->add_option("--csv", command.csvPath,
                     "write the rows as CSV to FILE; without FILE, or with -, to standard output "
                     "in place of the table")
        ->option_text("[FILE]")
        ->expected(0, 1)
        ->default_str("-");
    inspect
        ->add_option("--json", command.jsonPath,
                     "write the rows as a JSON array to FILE; with -, to standard output")
        ->option_text("FILE");
    inspect
        ->add_option("--timeout", command.timeoutSeconds,
                     "stop the run after this many seconds, 1 to 86400")
        ->option_text("S=60")
        ->check(CLI::Range(1, 86400));
    inspect
        ->add_option("--sarif", command.sarifPath,
                     "write the sites with a conflict as a SARIF 2.1.0 log to FILE")
        ->option_text("FILE");
    inspect
        ->add_option("--fail-on", command.failOn,
                     "exit 4 when any site's worst degree is N or more (before exit 3 for "
                     "figures that are partial)")
        ->option_text("N")
        ->check(CLI::Range(1, 64));
    return inspect;
}

std::string finishInspectInputs(InspectCommand& command) {
    InspectOptions& o = command.options;
    for (const std::string& define : command.definesTyped) {
        const std::size_t equals = define.find('=');
        const std::string name = define.substr(0, equals);
        if (name.empty()) {
            return "-D '" + define + "': a macro needs a name";
        }
        o.glsl.defines.emplace_back(name, equals == std::string::npos ? std::string()
                                                                      : define.substr(equals + 1));
    }
    if (command.flavourTyped == "opengl") {
        o.glsl.flavour = GlslFlavour::OpenGL;
    } else if (command.flavourTyped == "vulkan") {
        o.glsl.flavour = GlslFlavour::Vulkan;
    } else if (command.flavourTyped != "auto") {
        return "--flavour '" + command.flavourTyped + "': opengl, vulkan or auto";
    }
    std::size_t start = 0;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const std::size_t comma = command.groupsTyped.find(',', start);
        const std::string part = command.groupsTyped.substr(start, comma - start);
        const auto value = positive(part);
        if (!value || *value > 65535) {
            return "--groups '" + command.groupsTyped + "': X[,Y[,Z]], each 1 to 65535";
        }
        o.groups[axis] = *value;
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
        if (axis == 2) {
            return "--groups '" + command.groupsTyped + "': at most three axes";
        }
    }
    for (const std::string& typed : command.constantsTyped) {
        const auto given = assignment(typed);
        const auto id = given ? wholeNumber(given->first) : std::nullopt;
        if (!id || !readInputNumber(given->second)) {
            return "--constant '" + typed +
                   "': ID=VALUE, an integer (decimal or 0x) or a float (with a point)";
        }
        o.constants.emplace_back(*id, given->second);
    }
    for (const std::string& typed : command.setsTyped) {
        const auto given = assignment(typed);
        if (!given || !readInputNumber(given->second)) {
            return "--set '" + typed +
                   "': NAME=VALUE, an integer (decimal or 0x) or a float (with a point)";
        }
        o.sets.push_back(*given);
    }
    for (const std::string& typed : command.buffersTyped) {
        const auto given = assignment(typed);
        const auto binding = given ? wholeNumber(given->first) : std::nullopt;
        const std::string fill = given ? given->second : "";
        if (!binding) {
            return "--buffer '" + typed + "': BINDING=zeros|iota|random[:SEED]|@FILE";
        }
        BufferFill f;
        if (fill == "zeros") {
            f.kind = BufferFill::Kind::Zeros;
        } else if (fill == "iota") {
            f.kind = BufferFill::Kind::Iota;
        } else if (const auto seed =
                       fill.rfind("random:", 0) == 0 ? wholeNumber(fill.substr(7)) : std::nullopt;
                   fill == "random" || seed) {
            f.kind = BufferFill::Kind::Random;
            f.seed = seed ? *seed : o.seed;
        } else if (fill.size() > 1 && fill[0] == '@') {
            f.kind = BufferFill::Kind::File;
            f.path = fill.substr(1);
        } else {
            return "--buffer '" + typed + "': BINDING=zeros|iota|random[:SEED]|@FILE";
        }
        o.fills[*binding] = f;
    }
    for (const std::string& typed : command.bufferSizesTyped) {
        const auto given = assignment(typed);
        const auto binding = given ? wholeNumber(given->first) : std::nullopt;
        const auto bytes = given ? positive(given->second) : std::nullopt;
        if (!binding || !bytes || *bytes < 4 || *bytes > (1u << 30)) {
            return "--buffer-size '" + typed + "': BINDING=BYTES, 4 to 2^30 bytes";
        }
        o.sizes[*binding] = *bytes;
    }
    return "";
}

std::string finishInspectCommand(CLI::App& inspect, InspectCommand& command) {
    if (std::string problem = finishInspectInputs(command); !problem.empty()) {
        return problem;
    }
    if (command.sarifPath == "-") {
        return "--sarif takes a file, not standard output";
    }
    if (command.csvPath == "-" && command.jsonPath == "-") {
        return "--csv and --json both ask for standard output; give one a file";
    }
    for (const auto& [name, path] :
         {std::pair<const char*, std::string>{"--csv", command.csvPath},
          std::pair<const char*, std::string>{"--json", command.jsonPath},
          std::pair<const char*, std::string>{"--sarif", command.sarifPath}}) {
        if (inspect.count(name) > 0 && path != "-") {
            if (const std::string problem = outputPathProblem(path); !problem.empty()) {
                return std::string("cannot write ") + name + " '" + path + "': " + problem;
            }
        }
    }
    return "";
}

} // namespace tessel
