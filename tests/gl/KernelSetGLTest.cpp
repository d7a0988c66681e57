#include "GlEnvironment.h"

#include "experiments/Choices.h"
#include "experiments/IndexExpression.h"
#include "experiments/KernelSet.h"
#include "platform/GpuBuffer.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tessel::test {
namespace {

KernelParameters parametersOf(std::int32_t baseIndex, std::int32_t stride, const char* shared,
                              const char* local) {
    Choices c;
    c.baseIndex = baseIndex;
    c.stride = stride;
    c.sharedSize = validatedSize(shared, maxSharedSize);
    c.localSize = validatedSize(local, maxLocalSize);
    return c.parameters();
}

class KernelSetGL : public ::testing::Test {
protected:
    void SetUp() override { glWindow(); }

    static void expectAllLinked(KernelSet& kernels) {
        for (const KernelInfo& info : kernelTable) {
            GLint status = 0;
            glGetProgramiv(kernels.program(info.kernel).name(), GL_LINK_STATUS, &status);
            EXPECT_EQ(status, GL_TRUE) << info.name;
        }
    }
    const KernelBuilder builder;
};

TEST_F(KernelSetGL, BuildsEveryKernelWithTheValuesGiven) {
    ProgramCache cache(builder);
    KernelSet kernels(cache);
    EXPECT_FALSE(kernels.built());
    kernels.rebuild(Choices().parameters());
    expectAllLinked(kernels);
    const DefineMap& defines = kernels.program(Kernel::ReduceLinear).defines();
    EXPECT_EQ(defines.at("BASE_INDEX"), "0");
    EXPECT_EQ(defines.at("STRIDE"), "1");
    EXPECT_EQ(defines.at("SHARED_MEM_SIZE"), "4096");
    EXPECT_EQ(defines.at("LOCAL_SIZE"), "64");
}

// A rebuild replaces the programs the new values reach and keeps the others (the reductions,
// the broadcasts, the references, and the custom kernels where their index reads neither base
// nor stride); leading zeros of a size never reach GLSL, which would read them as octal.
TEST_F(KernelSetGL, RebuildsWhatTheNewParametersReach) {
    ProgramCache cache(builder);
    KernelSet kernels(cache);
    kernels.rebuild(Choices().parameters());
    std::vector<const ShaderProgram*> before;
    for (const KernelInfo& info : kernelTable) {
        before.push_back(&kernels.program(info.kernel));
    }
    const ShaderProgram* reference = &kernels.reference(Kernel::ReduceConsecutive);
    kernels.rebuild(parametersOf(-3, 100, "4096", "64"));
    expectAllLinked(kernels);
    const IndexExpression::Reads index =
        IndexExpression::parse(Choices().expression).expression->reads();
    for (const KernelInfo& info : kernelTable) {
        const bool reached =
            info.inputs == KernelInputs::BaseAndStride ||
            (info.inputs == KernelInputs::Expression && (index.base || index.stride));
        EXPECT_EQ(&kernels.program(info.kernel) != before[static_cast<std::size_t>(info.kernel)],
                  reached)
            << info.name;
    }
    EXPECT_EQ(&kernels.reference(Kernel::ReduceConsecutive), reference);
    EXPECT_EQ(kernels.program(Kernel::BufferGeneralized).defines().at("BASE_INDEX"), "-3");
    EXPECT_EQ(kernels.program(Kernel::BufferGeneralized).defines().at("STRIDE"), "100");
    // What does not reach a kernel is not compiled into it either.
    EXPECT_EQ(kernels.program(Kernel::BufferBroadcast).defines().at("BASE_INDEX"), "0");

    kernels.rebuild(parametersOf(0, 1, "0016", "1024"));
    expectAllLinked(kernels);
    EXPECT_EQ(kernels.program(Kernel::NBodyGeneralized).defines().at("SHARED_MEM_SIZE"), "16");
}

// Only the kernels asked for are built, with their references; another is built when it is
// first asked for.
TEST_F(KernelSetGL, BuildsTheKernelsAskedFor) {
    ProgramCache cache(builder);
    KernelSet kernels(cache);
    kernels.rebuild(Choices().parameters(), kernelsOf(Experiment::NBodyProblem));
    // The generalized kernel at base 0 and stride 1 is its own reference: one program for three
    // requests.
    EXPECT_EQ(cache.size(), 2u);
    Choices custom;
    custom.expression = "tid / stride";
    custom.stride = 0;
    EXPECT_FALSE(cache.holds({Kernel::CustomShared, custom.parameters()}));
    GLint status = GL_FALSE;
    glGetProgramiv(kernels.program(Kernel::CustomShared).name(), GL_LINK_STATUS, &status);
    EXPECT_EQ(status, GL_TRUE);
}

// Every kernel's reference is its table reference at base 0 and stride 1 with the current
// sizes, whatever base and stride the kernels have; it survives a change of base or stride,
// which does not touch it, and follows a change of size.
TEST_F(KernelSetGL, ReferencesAreConflictFreeAtTheCurrentSizes) {
    struct Step {
        std::int32_t baseIndex;
        std::int32_t stride;
        const char* shared;
        const char* local;
        bool referencesKept;
    };
    // At base 0 and stride 1 the generalized kernels are the very programs of their references.
    const Step steps[] = {
        {0, 1, "4096", "64", false}, {-3, 7, "4096", "64", true}, {5, 2, "1024", "64", false},
        {0, 1, "1024", "64", true},  {0, 1, "512", "64", false},  {9, 9, "512", "64", true},
        {9, 9, "512", "32", false},
    };
    ProgramCache cache(builder);
    KernelSet kernels(cache);
    std::vector<const ShaderProgram*> previous;
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.baseIndex) + " " + std::to_string(step.stride) + " " +
                     step.shared);
        kernels.rebuild(parametersOf(step.baseIndex, step.stride, step.shared, step.local));
        std::vector<const ShaderProgram*> current;
        for (const KernelInfo& info : kernelTable) {
            const ShaderProgram& reference = kernels.reference(info.kernel);
            // A reference that base and stride do not reach is its kernel's program of the
            // rebuild, whatever they are.
            if (kernelInfo(info.reference).inputs == KernelInputs::None) {
                EXPECT_EQ(&reference, &kernels.program(info.reference)) << info.name;
                continue;
            }
            current.push_back(&reference);
            EXPECT_EQ(reference.defines().at("BASE_INDEX"), "0") << info.name;
            EXPECT_EQ(reference.defines().at("STRIDE"), "1") << info.name;
            if (kernelInfo(info.reference).inputs == KernelInputs::Expression) {
                EXPECT_EQ(reference.defines().at("INDEX_EXPRESSION"), "tid") << info.name;
            }
            EXPECT_EQ(reference.defines().at("SHARED_MEM_SIZE"), step.shared) << info.name;
            EXPECT_EQ(reference.defines().at("LOCAL_SIZE"), step.local) << info.name;
            GLint status = GL_FALSE;
            glGetProgramiv(reference.name(), GL_LINK_STATUS, &status);
            EXPECT_EQ(status, GL_TRUE) << info.name;
        }
        // Kernels that share a reference share the program.
        EXPECT_EQ(&kernels.reference(Kernel::NBodyBroadcast),
                  &kernels.reference(Kernel::NBodyGeneralized));
        if (!previous.empty()) {
            EXPECT_EQ(current == previous, step.referencesKept);
        }
        previous = current;
    }
}

// The custom kernels get the canonical text of the index; each is its own reference only with
// the reference's index, while the generalized kernels at base 0 and stride 1 stay their own
// whatever the index is.
TEST_F(KernelSetGL, CustomKernelsAreTheirReferenceOnlyWithItsIndex) {
    ProgramCache cache(builder);
    KernelSet kernels(cache);
    Choices c;
    c.expression = "x*32 + y";
    kernels.rebuild(c.parameters());
    EXPECT_EQ(kernels.program(Kernel::CustomShared).defines().at("INDEX_EXPRESSION"),
              "((x * 32u) + y)");
    EXPECT_EQ(kernels.program(Kernel::CustomShared).defines().at("WIDTH"), "32u");
    for (const Kernel custom : {Kernel::CustomShared, Kernel::CustomBuffer}) {
        EXPECT_NE(&kernels.reference(custom), &kernels.program(custom));
        EXPECT_EQ(kernels.reference(custom).defines().at("INDEX_EXPRESSION"), "tid");
    }
    EXPECT_EQ(&kernels.reference(Kernel::NBodyGeneralized),
              &kernels.program(Kernel::NBodyGeneralized));
    c.expression = "tid";
    kernels.rebuild(c.parameters());
    for (const Kernel custom : {Kernel::CustomShared, Kernel::CustomBuffer}) {
        EXPECT_EQ(&kernels.reference(custom), &kernels.program(custom));
    }
    // Text that is no index never reaches the compiler, whoever filled the parameters.
    KernelParameters injected = c.parameters();
    injected.expression = "tid); data[0] = 1.0; (tid";
    EXPECT_THROW(builder.build({Kernel::CustomShared, injected}), std::invalid_argument);
}

// A rebuild gives the same programs whether the driver compiles them side by side, on several
// contexts, or one after the other: every program links, and a broken or missing file is
// reported with the same text, the first failing kernel of the table first.
class ParallelRebuild : public KernelSetGL {
protected:
    void SetUp() override {
        KernelSetGL::SetUp();
        folder = std::filesystem::temp_directory_path() /
                 ("tessel_rebuild_" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::filesystem::copy(std::filesystem::current_path() / "shader", folder / "shader");
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    // The message of the rebuild's error, empty when it succeeded and every program linked.
    std::string rebuildWith(KernelBuilder::Mode mode) const {
        KernelBuilder built((folder / "shader").string(), mode);
        built.useThreads(glWindow().contextThreads());
        ProgramCache cache(built);
        KernelSet kernels(cache);
        try {
            kernels.rebuild(parametersOf(3, 2, "4096", "64"));
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        for (const KernelInfo& info : kernelTable) {
            GLint status = 0;
            glGetProgramiv(kernels.program(info.kernel).name(), GL_LINK_STATUS, &status);
            glGetProgramiv(kernels.reference(info.kernel).name(), GL_LINK_STATUS, &status);
            if (status != GL_TRUE) {
                return std::string(info.name) + " did not link";
            }
        }
        return "";
    }
    void breakFile(const char* name, const char* text) const {
        std::ofstream(folder / "shader" / name, std::ios::app) << text;
    }
    std::string path(const char* name) const { return (folder / "shader" / name).string(); }
    std::filesystem::path folder;
};

TEST_F(ParallelRebuild, GivesTheSameProgramsAndErrorsAsASerialOne) {
    using Mode = KernelBuilder::Mode;
    EXPECT_EQ(rebuildWith(Mode::Serial), "");
    EXPECT_EQ(rebuildWith(Mode::SideBySide), "");

    // Two kernels fail to compile: the first of the table is reported, with its line numbers.
    breakFile("computeReduceConsecutiveElements.glsl", "\nnot glsl\n");
    breakFile("computeNBodyBufferDynamic.glsl", "\nnot glsl either\n");
    const std::string serial = rebuildWith(Mode::Serial);
    EXPECT_EQ(serial.rfind("Error in " + path("computeReduceConsecutiveElements.glsl") +
                               "\nfailed to compile shader\n",
                           0),
              0u)
        << serial;
    EXPECT_EQ(rebuildWith(Mode::SideBySide), serial);

    // A missing file between them comes after the first compile error, and before the second.
    std::filesystem::remove(folder / "shader" / "computeNBodyBroadcast.glsl");
    EXPECT_EQ(rebuildWith(Mode::SideBySide), serial);
    std::filesystem::copy(std::filesystem::current_path() / "shader" /
                              "computeReduceConsecutiveElements.glsl",
                          folder / "shader" / "computeReduceConsecutiveElements.glsl",
                          std::filesystem::copy_options::overwrite_existing);
    const std::string missing = "could not find " + path("computeNBodyBroadcast.glsl");
    EXPECT_EQ(rebuildWith(Mode::Serial), missing);
    EXPECT_EQ(rebuildWith(Mode::SideBySide), missing);
}

// The variants get their GLSL from the host, after the defines: the recording buffer, or the
// clock's extension and buffer; a timed build records nothing and reads no clock.
TEST_F(KernelSetGL, VariantsGetTheirBlocksFromTheHost) {
    const std::string timed = KernelBuilder::variantPrelude(KernelVariant::Timed);
    EXPECT_NE(timed.find("uint record(uint index, bool when) { return index; }\n"),
              std::string::npos);
    EXPECT_EQ(timed.find("Recorded"), std::string::npos);
    EXPECT_EQ(timed.find("clock2x32ARB"), std::string::npos);
    EXPECT_NE(KernelBuilder::variantPrelude(KernelVariant::Recording).find("buffer Recorded"),
              std::string::npos);
    const std::string clock = KernelBuilder::variantPrelude(KernelVariant::Clock);
    EXPECT_EQ(clock.rfind("#extension GL_ARB_shader_clock : require\n", 0), 0u);
    for (const KernelInfo& info : kernelTable) {
        for (const KernelVariant variant : {KernelVariant::Timed, KernelVariant::Recording}) {
            const auto program = builder.build({info.kernel, Choices().parameters(), variant});
            GLint status = 0;
            glGetProgramiv(program->name(), GL_LINK_STATUS, &status);
            EXPECT_EQ(status, GL_TRUE) << info.name;
        }
    }
}

struct Extreme {
    std::int32_t baseIndex;
    std::int32_t stride;
    const char* shared;
    const char* local;
};

class KernelDispatch : public KernelSetGL, public ::testing::WithParamInterface<Extreme> {};

// Every index stays inside its array whatever the parameters, and the input is never changed:
// each run measures the same work.
TEST_P(KernelDispatch, RunsCleanAndLeavesTheInputUnchanged) {
    const Extreme& e = GetParam();
    Choices c;
    c.baseIndex = e.baseIndex;
    c.stride = e.stride;
    c.sharedSize = validatedSize(e.shared, maxSharedSize);
    c.localSize = validatedSize(e.local, maxLocalSize);
    ProgramCache cache(builder);
    KernelSet kernels(cache);
    kernels.rebuild(c.parameters());
    // A dispatch of no group would check nothing.
    ASSERT_GT(c.workGroups(), 0u);

    std::srand(1);
    std::vector<float> input(4096);
    for (float& v : input) {
        v = static_cast<float>(std::rand());
    }
    const GpuBuffer data(GL_SHADER_STORAGE_BUFFER, 4096 * 4, input.data(), 0);
    for (const KernelInfo& info : kernelTable) {
        glUseProgram(kernels.program(info.kernel).name());
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, data.name());
        glDispatchCompute(c.workGroups(), 1, 1);
        glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT | GL_SHADER_STORAGE_BARRIER_BIT);
    }
    glUseProgram(0);
    std::vector<float> output(4096);
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, data.name());
    glGetBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, 4096 * 4, output.data());
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
    EXPECT_EQ(std::memcmp(input.data(), output.data(), 4096 * 4), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Extremes, KernelDispatch,
    ::testing::Values(Extreme{INT_MIN, INT_MAX, "4096", "64"},
                      Extreme{INT_MAX, INT_MIN, "100", "7"}, Extreme{-1, -1, "4096", "1024"},
                      Extreme{0, 0, "1", "1"}, Extreme{INT_MIN, -1, "16", "1"},
                      Extreme{-1, INT_MAX, "0064", "0016"}, Extreme{INT_MAX, 0, "4096", "1"},
                      Extreme{0, 1, "48", "48"}, Extreme{17, 33, "4000", "3"}));

} // namespace
} // namespace tessel::test
