#include "experiments/KernelBuilder.h"

#include "experiments/IndexExpression.h"
#include "experiments/KernelLoop.h"
#include "platform/ContextThreads.h"

#include <exception>

namespace tessel {
namespace {

// Every load the model follows goes through LOAD (or LOAD_WHEN, which records only when its
// condition holds): the macro both reads the word and, in the recording variant, records it, so
// what is recorded is what is read. Shared writes go through STORE.
constexpr const char* noRecording = "uint record(uint index, bool when) { return index; }\n";

constexpr const char* noClock = "#define CLOCK_START(name)\n#define CLOCK_END(start, loads)\n";

// Lane 0 of work group 0 reads the shader clock around the load loop and writes the cycles (low
// and high word) and the number of loads it timed.
constexpr const char* clock =
    "#extension GL_ARB_shader_clock : require\n"
    "layout(std430, binding = 2) buffer Cycles {\n"
    "    uint cycles[3];\n"
    "};\n"
    "#define CLOCK_START(name) const uvec2 name = clock2x32ARB()\n"
    "#define CLOCK_END(start, loads) { const uvec2 clockEnd = clock2x32ARB(); if "
    "(gl_WorkGroupID.x == 0u && gl_LocalInvocationID.x == 0u) { cycles[0] = clockEnd.x - start.x; "
    "cycles[1] = clockEnd.y - start.y - (clockEnd.x < start.x ? 1u : 0u); cycles[2] = (loads); } "
    "}\n";

// A load loop as a macro: LOOP_ITERATIONS rounds of four accesses to each of four accumulators,
// `p` moving on by the step after each, timed by the clock variant, `after` run once the loop
// ends. Every input is non-negative, so the final write never happens; the compiler cannot know
// that and keeps the accesses.
template <typename Access>
std::string loopMacro(const char* head, const char* first, Access access, const char* after = "") {
    const std::string rounds = std::to_string(loadsPerIteration / 4) + "u";
    std::string text = std::string("#define ") + head +
                       " { "
                       "const float body = data[gl_GlobalInvocationID.x % S]; "
                       "const uint loopStep = (step); "
                       "uint p = " +
                       first +
                       "; "
                       "float acc0 = 0.0, acc1 = 0.0, acc2 = 0.0, acc3 = 0.0; "
                       "CLOCK_START(clockStart); "
                       "for (uint k = 0u; k < LOOP_ITERATIONS; ++k) { "
                       "for (uint j = 0u; j < " +
                       rounds + "; ++j) { ";
    for (int a = 0; a < 4; ++a) {
        text += access(a) + "p += loopStep; ";
    }
    text += "} } "
            "CLOCK_END(clockStart, LOOP_ITERATIONS * " +
            std::to_string(loadsPerIteration) + "u); " + after +
            "if (acc0 + acc1 + acc2 + acc3 < 0.0) { data[gl_GlobalInvocationID.x % S] = acc0; } "
            "}\n";
    return text;
}

// What every kernel shares, after the variant's blocks: the data buffer, the sizes, the access
// macros, the fill of the shared array, the custom index and the one load loop of the N-body and
// custom kernels. Each kernel file says only what differs: the array it reads, the first word
// and the step.
std::string kernelCommon() {
    std::string text =
        "layout(std430, binding = 0) buffer Data {\n"
        "    float data[];\n"
        "};\n"
        "const uint S = uint(SHARED_MEM_SIZE);\n"
        "const uint L = uint(LOCAL_SIZE);\n"
        "#define LOAD(array, index) array[record((index), true)]\n"
        "#define LOAD_WHEN(array, index, when) array[record((index), (when))]\n"
        "#define STORE(array, index, value) array[(index)] = (value)\n"
        // Every thread copies its share of the buffer in, then waits for the others.
        "#define FILL_SHARED(array) { for (uint i = gl_LocalInvocationID.x; i < S; i += L) { "
        "STORE(array, i, data[i]); } barrier(); }\n"
        // Unsigned throughout, so every operation wraps modulo 2^32 as the host's model does.
        "uint customIndex(uint t) {\n"
        "    const uint tid = t;\n"
        "    const uint x = t % WIDTH;\n"
        "    const uint y = t / WIDTH;\n"
        "    const uint base = uint(BASE_INDEX);\n"
        "    const uint stride = uint(STRIDE);\n"
        "    const uint width = WIDTH;\n"
        "    return INDEX_EXPRESSION;\n"
        "}\n";
    // Thread t loads from `first`, moving on by `step` words a load, modulo the shared size.
    text += loopMacro("LOAD_LOOP(array, first, step)", "(first)", [](int a) {
        return "acc" + std::to_string(a) + " += LOAD(array, p % S) * body; ";
    });
    return text;
}

// The custom kernels' loop over elements (ELEMENT, ELEMENT_WORDS words each, ELEMENTS of them):
// the load loop's shape, with the access asked for. The recording variant records each access's
// first word.
std::string elementLoop(AccessKind access) {
    std::string text =
        "uint recordElement(uint index) { record(index * ELEMENT_WORDS, true); return index; "
        "}\n"
        "#define FILL_ELEMENTS(array) { for (uint i = gl_LocalInvocationID.x; i < ELEMENTS; "
        "i += L) { array[i] = ELEMENT(data[i]); } barrier(); }\n"
        "float elementSum(float v) { return v; }\n"
        "float elementSum(vec2 v) { return v.x + v.y; }\n"
        "float elementSum(vec4 v) { return v.x + v.y + v.z + v.w; }\n"
        "float elementSum(uint v) { return float(v); }\n";
    switch (access) {
    case AccessKind::Load:
        text += loopMacro("ACCESS_LOOP(array, first, step)", "(first)", [](int a) {
            return "acc" + std::to_string(a) +
                   " += elementSum(array[recordElement(p % ELEMENTS)]) * body; ";
        });
        break;
    case AccessKind::Store:
        // Every lane writes its element over and over; a final read of it after a barrier keeps
        // the stores.
        text += loopMacro(
            "ACCESS_LOOP(array, first, step)", "(first)",
            [](int a) {
                return "array[recordElement(p % ELEMENTS)] = ELEMENT(body + float(j) + " +
                       std::to_string(a) + ".0); ";
            },
            "memoryBarrierShared(); memoryBarrierBuffer(); barrier(); "
            "acc0 = elementSum(array[(first) % ELEMENTS]); ");
        break;
    case AccessKind::Atomic:
        text += loopMacro("ACCESS_LOOP(array, first, step)", "(first)", [](int a) {
            // Adds 0 at run time, which the compiler cannot know: the buffer kernel's data keep
            // the values every kernel reads.
            return "acc" + std::to_string(a) +
                   " += float(atomicAdd(array[recordElement(p % ELEMENTS)], uint(body < 0.0))) * "
                   "body; ";
        });
        break;
    }
    return text;
}

// The GLSL type of the custom kernels' element.
const char* elementType(int elementBits, AccessKind access) {
    if (access == AccessKind::Atomic) {
        return "uint";
    }
    return elementBits == 128 ? "vec4" : elementBits == 64 ? "vec2" : "float";
}

// The kernel programs one batch makes, each with what its build needs to say about it.
struct Build {
    ShaderProgram* program;
    std::string file;
    std::exception_ptr submitError;
};

// Serial: each program is compiled, checked, linked and checked before the next one starts.
void buildOneByOne(const std::vector<Build>& builds) {
    for (const Build& build : builds) {
        build.program->addShaderFile(GL_COMPUTE_SHADER, build.file);
        build.program->link();
    }
}

// Side by side: every compile and link is handed to the driver before any result is asked for,
// so that its compiler threads work on all of them at once, and the submissions are spread over
// the context threads, when there are any, since some drivers (llvmpipe) compile on the
// submitting thread. The results are then read in order on this thread, so the first failing
// file is reported, with the same text, as the serial build would.
void buildSideBySide(std::vector<Build>& builds, ContextThreads* threads) {
    if (GLAD_GL_KHR_parallel_shader_compile) {
        // As many compiler threads as the driver likes.
        glMaxShaderCompilerThreadsKHR(0xFFFFFFFFu);
    }
    const auto submit = [&builds](std::size_t i) {
        Build& build = builds[i];
        try {
            build.program->submitShaderFile(GL_COMPUTE_SHADER, build.file);
            build.program->submitLink();
        } catch (...) {
            build.submitError = std::current_exception();
        }
    };
    if (threads != nullptr && builds.size() > 1) {
        threads->run(builds.size(), submit);
    } else {
        for (std::size_t i = 0; i < builds.size(); ++i) {
            submit(i);
        }
    }
    for (const Build& build : builds) {
        if (build.submitError) {
            std::rethrow_exception(build.submitError);
        }
        build.program->finishBuild();
    }
}

} // namespace

KernelBuilder::KernelBuilder(std::string shaderFolder, Mode mode)
    : shaderFolder(std::move(shaderFolder)), mode(mode) {}

bool KernelBuilder::buildsSideBySide() const {
    switch (mode) {
    case Mode::Serial:
        return false;
    case Mode::SideBySide:
        return true;
    case Mode::Automatic:
        break;
    }
    return GLAD_GL_KHR_parallel_shader_compile != 0;
}

std::string KernelBuilder::variantPrelude(KernelVariant variant, std::optional<AccessKind> elements,
                                          std::uint32_t localSize) {
    // The clock's #extension must come before any code.
    return std::string(variant == KernelVariant::Clock ? clock : noClock) +
           (variant == KernelVariant::Recording ? recordLayoutFor(localSize).glsl()
                                                : std::string(noRecording)) +
           kernelCommon() + (elements ? elementLoop(*elements) : std::string());
}

std::vector<std::unique_ptr<ShaderProgram>>
KernelBuilder::build(const std::vector<ProgramRequest>& requests) const {
    std::vector<std::unique_ptr<ShaderProgram>> programs;
    std::vector<Build> builds;
    for (const ProgramRequest& request : requests) {
        auto program = std::make_unique<ShaderProgram>();
        // Only what reaches the kernel: the element and access of the custom kernels alone.
        const KernelParameters p = programParameters(request.kernel, request.parameters);
        program->define("BASE_INDEX", std::to_string(p.baseIndex));
        program->define("STRIDE", std::to_string(p.stride));
        program->define("SHARED_MEM_SIZE", std::to_string(p.sharedSize));
        program->define("LOCAL_SIZE", std::to_string(p.localSize));
        // Parsed once more and printed back: whatever the parameters hold, only an expression
        // of the index language reaches the compiler.
        program->define("INDEX_EXPRESSION", IndexExpression::canonicalOf(p.expression));
        program->define("WIDTH", std::to_string(p.width) + "u");
        program->define("LOOP_ITERATIONS", std::to_string(loopIterations) + "u");
        program->define("NBODY_STEP", std::to_string(nBodyStep) + "u");
        program->define("REDUCTION_PAIRS", std::to_string(reductionPairs) + "u");
        program->define("ELEMENT", elementType(p.elementBits, p.access));
        program->define("ELEMENT_WORDS", std::to_string(p.elementBits / 32) + "u");
        program->define("ELEMENTS", std::to_string(p.elements()) + "u");
        const bool elements = kernelInfo(request.kernel).inputs == KernelInputs::Expression;
        program->setPrelude(variantPrelude(
            request.variant, elements ? std::optional<AccessKind>(p.access) : std::nullopt,
            p.localSize));
        builds.push_back(
            {program.get(), shaderPath(shaderFolder, kernelInfo(request.kernel).file), nullptr});
        programs.push_back(std::move(program));
    }
    if (buildsSideBySide()) {
        buildSideBySide(builds, workers);
    } else {
        buildOneByOne(builds);
    }
    return programs;
}

std::unique_ptr<ShaderProgram> KernelBuilder::build(const ProgramRequest& request) const {
    return std::move(build(std::vector<ProgramRequest>{request}).front());
}

} // namespace tessel
