// The inspection's figures: what recording costs a dispatch, what the whole command costs against
// the steps it cannot do without, and how fast records are analysed. Needs no display.
#include "InspectBench.h"

#include "experiments/TraceSummary.h"
#include "inspect/Inspection.h"
#include "inspect/RecordTrace.h"
#include "platform/GpuBuffer.h"
#include "platform/HeadlessContext.h"
#include "shaders/ShaderProgram.h"
#include "spirv/AccessInstrumentation.h"
#include "spirv/GlslCompiler.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct BenchShader {
    const char* file;
    std::vector<std::pair<std::string, std::string>> defines;
};

const std::vector<BenchShader> shaders = {
    {"transpose.comp", {{"TILE_WIDTH", "32"}}},
    {"reduceInterleaved.comp", {}},
    {"reduceSequential.comp", {}},
    {"vec4Tile.comp", {{"TILE_PAD", "0"}}},
    {"histogram.comp", {}},
};

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The wall time of one dispatch of `groups` work groups, finished: the median of nine.
double dispatchMs(GLuint program, GLuint groups) {
    std::vector<double> times;
    for (int run = 0; run < 10; ++run) {
        glUseProgram(program);
        const auto start = Clock::now();
        glDispatchCompute(groups, 1, 1);
        glFinish();
        if (run > 0) {
            times.push_back(msSince(start));
        }
    }
    glUseProgram(0);
    return median(times);
}

// Buffers at the bindings the test shaders read, and a record buffer past them.
std::vector<tessel::GpuBuffer> benchBuffers(std::uint32_t recordBinding) {
    std::vector<tessel::GpuBuffer> buffers;
    const std::vector<std::uint32_t> data = tessel::storageBufferWords(1u << 18, 1, 0);
    for (GLuint binding = 0; binding < 2; ++binding) {
        buffers.emplace_back(GL_SHADER_STORAGE_BUFFER, 1 << 20, data.data(), 0);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, binding, buffers.back().name());
    }
    const tessel::RecordSchema schema;
    const std::vector<std::uint32_t> zeros(schema.words(), 0u);
    buffers.emplace_back(GL_SHADER_STORAGE_BUFFER, static_cast<std::int32_t>(zeros.size() * 4),
                         zeros.data(), 0);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, recordBinding, buffers.back().name());
    return buffers;
}

void report(const char* what, double measured, double baseline, const char* target) {
    std::printf("%-62s %10.3f vs %10.3f  ratio %6.2f  (target %s)\n", what, measured, baseline,
                measured / baseline, target);
}

} // namespace

void inspectBench(const std::string& fixtures) {
    // Compile times are the driver's real work, not a cache hit.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    tessel::HeadlessContext context;
    std::vector<double> recordingRatios;
    std::vector<double> commandRatios;
    for (const BenchShader& shader : shaders) {
        const std::string path = fixtures + "/" + shader.file;
        tessel::GlslOptions glsl;
        glsl.defines = shader.defines;
        const std::string source = fileText(path);
        const tessel::GlslCompilation compiled = tessel::compileGlsl(path, source, glsl);
        tessel::InstrumentOptions options;
        options.recordGroups = 1;
        const tessel::InstrumentedModule instrumented =
            tessel::instrumentSharedAccesses(compiled.words, options);
        const std::vector<tessel::GpuBuffer> buffers = benchBuffers(instrumented.recordBinding);
        tessel::InspectOptions inspect;
        inspect.path = path;
        inspect.glsl = glsl;
        // In turns, five of each: the steps the command cannot do without (compile, specialize
        // and link, one dispatch), then the whole inspection.
        std::vector<double> bareTimes;
        std::vector<double> commandTimes;
        std::size_t sites = 0;
        for (int round = 0; round < 5; ++round) {
            const auto bareStart = Clock::now();
            const tessel::GlslCompilation again = tessel::compileGlsl(path, source, glsl);
            tessel::ShaderProgram bare;
            bare.addSpirvShader(GL_COMPUTE_SHADER, tessel::withoutLines(again.words));
            bare.link();
            glUseProgram(bare.name());
            glDispatchCompute(1, 1, 1);
            glFinish();
            glUseProgram(0);
            bareTimes.push_back(msSince(bareStart));
            const auto commandStart = Clock::now();
            sites = tessel::inspectShader(inspect).sites.size();
            commandTimes.push_back(msSince(commandStart));
        }
        const double bareMs = median(bareTimes);
        const double commandMs = median(commandTimes);
        commandRatios.push_back(commandMs / bareMs);
        tessel::ShaderProgram plain;
        plain.addSpirvShader(GL_COMPUTE_SHADER, tessel::withoutLines(compiled.words));
        plain.link();
        tessel::ShaderProgram recording;
        recording.addSpirvShader(GL_COMPUTE_SHADER, tessel::withoutLines(instrumented.words));
        recording.link();
        // 64 work groups, one of them recording.
        const double plainMs = dispatchMs(plain.name(), 64);
        const double recordingMs = dispatchMs(recording.name(), 64);
        recordingRatios.push_back(recordingMs / plainMs);
        std::printf("%-24s dispatch %8.3f ms, recording %8.3f ms; inspect %8.1f ms, bare %8.1f "
                    "ms; %zu sites\n",
                    shader.file, plainMs, recordingMs, commandMs, bareMs, sites);
    }
    report("instrumented / plain dispatch, 64 groups, 1 recording (median)",
           median(recordingRatios), 1.0, "<= 1.5");
    report("inspect wall / (compile + specialize and link + dispatch), median",
           median(commandRatios), 1.0, "<= 1.5");

    // Analysis throughput: records of a 1024-lane group looping, into requests and their cost.
    tessel::SharedAccessScan scan;
    tessel::SharedSite site;
    scan.sites = {site, site};
    std::vector<tessel::AccessRecord> records;
    std::mt19937 random(7);
    constexpr std::uint32_t lanes = 1024;
    for (std::uint32_t iteration = 0; records.size() < 10'000'000; ++iteration) {
        for (std::uint32_t lane = 0; lane < lanes; ++lane) {
            records.push_back({iteration % 2, 0, lane, static_cast<std::uint32_t>(random() % 4096),
                               iteration / 2});
        }
    }
    const auto start = Clock::now();
    const tessel::AccessTrace trace = tessel::traceOfRecords(scan, records, 32, lanes);
    const double traceMs = msSince(start);
    const tessel::TraceSummary summary = tessel::summarise(trace, 32);
    const double seconds = msSince(start) / 1000.0;
    std::printf("records into requests %.0f ms, requests analysed %.0f ms\n", traceMs,
                seconds * 1000.0 - traceMs);
    std::printf("%-62s %10.1f million records/s (target >= 20; %zu requests, worst %d-way)\n",
                "analysis throughput", static_cast<double>(records.size()) / seconds / 1e6,
                trace.requests.size(), summary.whole.worstDegree);
}
