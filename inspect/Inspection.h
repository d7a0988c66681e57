#pragma once

#include "experiments/TraceSummary.h"
#include "spirv/GlslCompiler.h"
#include "spirv/SharedAccessSites.h"

#include <array>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessel {

// A shader that cannot be inspected: its compiler's lines, or one line that says why.
struct InspectError : std::runtime_error {
    explicit InspectError(const std::vector<std::string>& lines);
    std::vector<std::string> lines;
};

// What a storage buffer starts with: zeros, each word its own index, seeded random words below
// 2^30, or a file's bytes (the rest zeros).
// The most a buffer may hold, from a file or by --buffer-size.
constexpr std::size_t mostBufferBytes = std::size_t(1) << 30;

struct BufferFill {
    enum class Kind { Zeros, Iota, Random, File };
    Kind kind = Kind::Random;
    std::uint32_t seed = 1;
    std::string path;
};

struct InspectOptions {
    // A GLSL compute shader (.comp, .glsl, or anything but .spv) or a SPIR-V module (.spv).
    std::string path;
    GlslOptions glsl;
    // The work groups dispatched, and how many of them (the first, numbered x + y·X + z·X·Y)
    // record their accesses.
    std::array<std::uint32_t, 3> groups{1, 1, 1};
    std::uint32_t recordGroups = 4;
    // The most memory the records may take; where the recorded groups' records would take more,
    // fewer groups record.
    std::uint32_t recordMemoryMiB = 512;
    // Passes of loop headers, of every loop together, a lane makes over the run before it leaves
    // the loop it is in, in every group.
    std::uint32_t loopBudget = 65000;
    // 16 or 32 banks; the lanes of one request, 0 for as many as banks.
    int banks = 32;
    int wave = 0;
    // Every storage buffer's size, filled with seeded random words below 2^30 (positive floats
    // below 2 as floats); uniform blocks are zeros.
    std::uint32_t bufferBytes = 1u << 20;
    std::uint32_t seed = 1;
    // By binding, where given: a storage buffer's fill, and its size in bytes (a file's own size
    // where a file fills it and no size is given).
    std::map<std::uint32_t, BufferFill> fills;
    std::map<std::uint32_t, std::uint32_t> sizes;
    // --set NAME=VALUE: a 32-bit member of a uniform or push-constant block, named alone or as
    // BLOCK.NAME (the block's instance or type name), or a 32-bit loose uniform.
    std::vector<std::pair<std::string, std::string>> sets;
    // --constant ID=VALUE: specialization constants by SpecId, each value as typed, read as the
    // constant's type when the module is known.
    std::vector<std::pair<std::uint32_t, std::string>> constants;
};

// One access site's figures over every request the recorded groups made there.
struct SiteFigures {
    SharedSite site;
    // The calls that reached it ("main:23 > put:7", empty for the entry point's own sites): a
    // helper's site has a row for each call path, each its own requests.
    std::string call;
    // Where those calls stand, the entry point's first.
    struct CallPlace {
        std::string file;
        int line = 0;
    };
    std::vector<CallPlace> callSites;
    // Its site in the inspection's trace.
    std::size_t traceSite = 0;
    CostFigures cost;
    // The worst request's most distinct words in one bank: below its degree where atomics on one
    // word wait for each other, which is no bank conflict.
    int worstWordDegree = 0;
    // The worst request's work group, wave and iteration (its count of the site's accesses
    // before); none without requests.
    bool hasWorst = false;
    std::uint32_t worstGroup = 0;
    std::uint32_t worstWave = 0;
    std::uint32_t worstIteration = 0;
    // Its share of every site's excess passes, 0 to 1.
    double excessShare = 0.0;
};

// What the user may set for the next run: a uniform or block member by the name --set takes, or a
// specialization constant by its SpecId, with the value the run used.
struct InspectInput {
    enum class Kind { Set, Constant };
    Kind kind = Kind::Set;
    // The name --set takes, or the SpecId as text.
    std::string name;
    // The constant's own name, where it has one; empty for the others.
    std::string label;
    std::string value;
};

struct Inspection {
    // In source order: file, line, column, then the module's order.
    std::vector<SiteFigures> sites;
    // Every request the recorded groups made, for the picture of one.
    AccessTrace trace;
    // What reflection found to set, with the values of this run.
    std::vector<InspectInput> inputs;
    // Accesses that could not be placed, records that did not fit, loops left at the budget,
    // accesses skipped outside their variable: said, never dropped unseen.
    std::vector<std::string> notes;
    std::uint64_t lostRecords = 0;
    // The figures cover less than the shader did: accesses left out, records that did not fit,
    // loops at the budget, accesses skipped.
    bool partial = false;
    std::uint32_t threads = 0;
    int banks = 32;
    int waveLanes = 32;
};

// The words a storage buffer at that binding starts with: seeded random words below 2^30.
std::vector<std::uint32_t> storageBufferWords(std::size_t words, std::uint32_t seed,
                                              std::uint32_t binding);

// What a storage buffer at that binding starts with, by the options' fill and size for it; throws
// InspectError for a file that cannot be read.
std::vector<std::uint32_t> storageBufferData(const InspectOptions& options, std::uint32_t binding);

// Compiles or reads the shader, instruments every shared-memory access, runs it on the current GL
// context (GL 4.5 with GL_ARB_gl_spirv), and analyses the records: each site's requests in
// phases on the banks. Throws InspectError.
Inspection inspectShader(const InspectOptions& options);
// The same for the module given, already read or compiled.
Inspection inspectModule(const InspectOptions& options, const std::vector<std::uint32_t>& words);

// Throws InspectError where --constant or --set give the module what it cannot take: a constant
// or a member it lacks, a value that does not fit its type. GL-free: for a command to refuse as
// a usage error before it runs anything.
void checkInspectInputs(const InspectOptions& options, const std::vector<std::uint32_t>& words);

// The SPIR-V of the shader at path, compiled where it is GLSL; throws InspectError with the
// compiler's lines. included, where given, gets the files #include read, even when it throws.
std::vector<std::uint32_t> shaderModule(const InspectOptions& options,
                                        std::vector<std::string>* included = nullptr);

} // namespace tessel
