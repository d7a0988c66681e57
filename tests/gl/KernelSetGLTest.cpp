#include "GlEnvironment.h"

#include "experiments/KernelSet.h"
#include "platform/GpuBuffer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tessel::test {
namespace {

// Resets the program-wide parameters around each case.
class KernelSetGL : public ::testing::Test {
protected:
    void SetUp() override { glWindow(); }
    void TearDown() override {
        KernelSet::baseIndex() = 0;
        KernelSet::stride() = 1;
        KernelSet::setSharedMemorySize("4096");
        KernelSet::setLocalSize("64");
    }

    static void expectAllLinked(KernelSet& kernels) {
        for (const auto& program : kernels.programs()) {
            ASSERT_TRUE(program);
            GLint status = 0;
            glGetProgramiv(program->name(), GL_LINK_STATUS, &status);
            EXPECT_EQ(status, GL_TRUE);
        }
    }
};

TEST_F(KernelSetGL, BuildsAllSixWithTheInitialValues) {
    KernelSet kernels;
    kernels.rebuild();
    expectAllLinked(kernels);
    const DefineMap& defines = kernels.programs()[0]->defines();
    EXPECT_EQ(defines.at("BASE_INDEX"), "0");
    EXPECT_EQ(defines.at("STRIDE"), "1");
    EXPECT_EQ(defines.at("SHARED_MEM_SIZE"), "4096");
    EXPECT_EQ(defines.at("LOCAL_SIZE"), "64");
    EXPECT_EQ(kernels.selected(), 2);
    EXPECT_EQ(KernelSet::workGroupCount(), 64);
}

// A rebuild replaces every program, keeps the selection and compiles the new values in.
TEST_F(KernelSetGL, RebuildsWithNewParameters) {
    KernelSet kernels;
    kernels.rebuild();
    kernels.setSelected(4);
    std::vector<const ShaderProgram*> before;
    for (const auto& program : kernels.programs()) {
        before.push_back(program.get());
    }
    KernelSet::baseIndex() = -3;
    KernelSet::stride() = 100;
    kernels.rebuild();
    expectAllLinked(kernels);
    EXPECT_EQ(kernels.selected(), 4);
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_NE(kernels.programs()[i].get(), before[i]) << "slot " << i;
    }
    EXPECT_EQ(kernels.programs()[5]->defines().at("BASE_INDEX"), "-3");
    EXPECT_EQ(kernels.programs()[5]->defines().at("STRIDE"), "100");

    KernelSet::setSharedMemorySize("16");
    KernelSet::setLocalSize("1024");
    kernels.rebuild();
    expectAllLinked(kernels);
    EXPECT_EQ(KernelSet::workGroupCount(), 0);
}

// Every slot's reference is its kernel at base 0 and stride 1 with the current sizes, whatever
// base and stride the kernels have; it survives a change of base or stride, which does not
// touch it, and follows a change of size.
TEST_F(KernelSetGL, ReferencesAreConflictFreeAtTheCurrentSizes) {
    struct Step {
        std::int32_t baseIndex;
        std::int32_t stride;
        const char* shared;
        const char* local;
        bool referencesKept;
    };
    const Step steps[] = {
        {0, 1, "4096", "64", false}, {-3, 7, "4096", "64", true}, {5, 2, "1024", "64", false},
        {0, 1, "1024", "64", true},  {0, 1, "512", "64", false},  {9, 9, "512", "64", true},
        {9, 9, "512", "32", false},
    };
    KernelSet kernels;
    std::vector<const ShaderProgram*> previous;
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.baseIndex) + " " + std::to_string(step.stride) + " " +
                     step.shared);
        KernelSet::baseIndex() = step.baseIndex;
        KernelSet::stride() = step.stride;
        KernelSet::setSharedMemorySize(step.shared);
        KernelSet::setLocalSize(step.local);
        kernels.rebuild();
        std::vector<const ShaderProgram*> current;
        for (int slot = 0; slot < KernelSet::slotCount; ++slot) {
            const ShaderProgram& reference = kernels.reference(slot);
            current.push_back(&reference);
            EXPECT_EQ(reference.defines().at("BASE_INDEX"), "0") << "slot " << slot;
            EXPECT_EQ(reference.defines().at("STRIDE"), "1") << "slot " << slot;
            EXPECT_EQ(reference.defines().at("SHARED_MEM_SIZE"), step.shared) << "slot " << slot;
            EXPECT_EQ(reference.defines().at("LOCAL_SIZE"), step.local) << "slot " << slot;
            GLint status = GL_FALSE;
            glGetProgramiv(reference.name(), GL_LINK_STATUS, &status);
            EXPECT_EQ(status, GL_TRUE) << "slot " << slot;
        }
        if (!previous.empty()) {
            EXPECT_EQ(current == previous, step.referencesKept);
        }
        previous = current;
    }
    // Slot 0 is linear addressing, the reductions' reference; the generalized N-body kernels
    // (slots 2 and 4) are their own at base 0 and stride 1; the broadcast ones never are.
    EXPECT_TRUE(KernelSet::isOwnReference(0, 5, 7));
    EXPECT_TRUE(KernelSet::isOwnReference(4, 0, 1));
    EXPECT_FALSE(KernelSet::isOwnReference(3, 0, 1));
    EXPECT_FALSE(KernelSet::isOwnReference(2, 0, 2));
}

// A rebuild gives the same programs whether the driver compiles them side by side, on several
// contexts, or one after the other: every program links, and a broken or missing file is
// reported with the same text, the first failing slot first.
class ParallelRebuild : public KernelSetGL {
protected:
    void SetUp() override {
        KernelSetGL::SetUp();
        glWindow().contextThreads();
        folder = std::filesystem::temp_directory_path() /
                 ("tessel_rebuild_" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::filesystem::copy(std::filesystem::current_path() / "shader", folder / "shader");
        previous = std::filesystem::current_path();
        std::filesystem::current_path(folder);
    }
    void TearDown() override {
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(folder);
        KernelSet::parallelBuildOverride().reset();
        KernelSetGL::TearDown();
    }
    // The message of the rebuild's error, empty when it succeeded and every program linked.
    static std::string rebuildWith(bool parallel) {
        KernelSet::parallelBuildOverride() = parallel;
        KernelSet kernels;
        try {
            kernels.rebuild();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        for (int slot = 0; slot < KernelSet::slotCount; ++slot) {
            GLint status = 0;
            glGetProgramiv(kernels.programs()[static_cast<std::size_t>(slot)]->name(),
                           GL_LINK_STATUS, &status);
            glGetProgramiv(kernels.reference(slot).name(), GL_LINK_STATUS, &status);
            if (status != GL_TRUE) {
                return "slot " + std::to_string(slot) + " did not link";
            }
        }
        return "";
    }
    void breakFile(const char* name, const char* text) const {
        std::ofstream(folder / "shader" / name, std::ios::app) << text;
    }
    std::filesystem::path folder;
    std::filesystem::path previous;
};

TEST_F(ParallelRebuild, GivesTheSameProgramsAndErrorsAsASerialOne) {
    EXPECT_EQ(rebuildWith(false), "");
    EXPECT_EQ(rebuildWith(true), "");

    // Slots 1 and 4 fail to compile: slot 1 is reported, with its line numbers.
    breakFile("computeReduceConsecutiveElements.glsl", "\nnot glsl\n");
    breakFile("computeNBodyBufferDynamic.glsl", "\nnot glsl either\n");
    const std::string serial = rebuildWith(false);
    EXPECT_EQ(serial.rfind("Error in shader/computeReduceConsecutiveElements.glsl\nfailed to "
                           "compile shader\n",
                           0),
              0u)
        << serial;
    EXPECT_EQ(rebuildWith(true), serial);

    // A missing file in slot 3 comes after the compile error of slot 1, and before slot 4's.
    std::filesystem::remove(folder / "shader" / "computeNBodyBroadcast.glsl");
    EXPECT_EQ(rebuildWith(true), serial);
    std::filesystem::copy(previous / "shader" / "computeReduceConsecutiveElements.glsl",
                          folder / "shader" / "computeReduceConsecutiveElements.glsl",
                          std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(rebuildWith(false), "could not find shader/computeNBodyBroadcast.glsl");
    EXPECT_EQ(rebuildWith(true), "could not find shader/computeNBodyBroadcast.glsl");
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
    KernelSet::baseIndex() = e.baseIndex;
    KernelSet::stride() = e.stride;
    KernelSet::setSharedMemorySize(e.shared);
    KernelSet::setLocalSize(e.local);
    KernelSet kernels;
    kernels.rebuild();
    // A dispatch of no group would check nothing.
    ASSERT_GT(KernelSet::workGroupCount(), 0);

    std::srand(1);
    std::vector<float> input(4096);
    for (float& v : input) {
        v = static_cast<float>(std::rand());
    }
    const GpuBuffer data(GL_SHADER_STORAGE_BUFFER, 4096 * 4, input.data(), 0);
    for (const auto& program : kernels.programs()) {
        glUseProgram(program->name());
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, data.name());
        glDispatchCompute(static_cast<GLuint>(KernelSet::workGroupCount()), 1, 1);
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
