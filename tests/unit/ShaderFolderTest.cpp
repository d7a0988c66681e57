#include "shaders/ShaderFolder.h"
#include "app/ProgramShaders.h"
#include "experiments/KernelTable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace tessel {
namespace {

namespace fs = std::filesystem;

// The folders are tried in order: --shader-dir, shader/ under the working directory, the
// installed folder beside the executable, which is written without "..".
TEST(ShaderFolder, CandidatesInOrder) {
    EXPECT_EQ(
        shaderFolderCandidates("mine", "/opt/tool/bin/bank-conflicts"),
        (std::vector<std::string>{"mine", "shader", "/opt/tool/share/bank-conflicts/shader"}));
    EXPECT_EQ(shaderFolderCandidates("", "/usr/bin/bank-conflicts"),
              (std::vector<std::string>{"shader", "/usr/share/bank-conflicts/shader"}));
    EXPECT_EQ(shaderFolderCandidates("", ""), std::vector<std::string>{"shader"});
    EXPECT_EQ(shaderPath("shader", "vertex.glsl"), "shader/vertex.glsl");
    EXPECT_EQ(shaderPath("/usr/share/x/", "vertex.glsl"), "/usr/share/x/vertex.glsl");
    EXPECT_EQ(fs::path(executablePath()).filename(), "tessel_unit_tests");
}

class ShaderFolderSearch : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::path(::testing::TempDir()) / ("tessel_shaders_" + std::to_string(::getpid()));
        fs::remove_all(root);
        for (const char* name : {"empty", "partial", "full", "unrelated"}) {
            fs::create_directories(root / name);
        }
        for (const std::string& name : programShaderFiles()) {
            std::ofstream(root / "full" / name) << "#version 440\n";
        }
        // A kernel folder with one file only: taken, so the missing ones are named.
        std::ofstream(root / "partial" / "computeNBodyDynamic.glsl") << "#version 440\n";
        // The custom kernels' files alone, as a --shader-dir for the typed index may hold.
        fs::create_directories(root / "custom");
        for (const char* name : {"computeCustomAccess.glsl", "computeCustomAccessBuffer.glsl"}) {
            std::ofstream(root / "custom" / name) << "#version 440\n";
        }
        std::ofstream(root / "unrelated" / "water.glsl") << "#version 440\n";
    }
    void TearDown() override { fs::remove_all(root); }
    std::string folder(const char* name) const { return (root / name).string(); }
    fs::path root;
};

// Every file of the program counts, the kernel table's eight included: a folder of the custom
// kernels' files alone was once refused.
TEST_F(ShaderFolderSearch, TakesTheFirstFolderThatHoldsShaderFiles) {
    const std::vector<std::string> names = programShaderFiles();
    EXPECT_EQ(names.size(), 2 + kernelTable.size());
    EXPECT_EQ(findShaderFolder({folder("empty"), folder("unrelated"), folder("full")}, names),
              folder("full"));
    EXPECT_EQ(findShaderFolder({folder("partial"), folder("full")}, names), folder("partial"));
    EXPECT_EQ(findShaderFolder({folder("full"), folder("partial")}, names), folder("full"));
    EXPECT_EQ(findShaderFolder({folder("empty"), folder("custom")}, names), folder("custom"));
}

// With no shader file anywhere the message names every folder tried, in order.
TEST_F(ShaderFolderSearch, NamesEveryFolderTriedWhenNoneHoldsThem) {
    const std::vector<std::string> tried = {folder("empty"), folder("unrelated"),
                                            folder("missing")};
    try {
        findShaderFolder(tried, programShaderFiles());
        ADD_FAILURE() << "a folder was found";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "could not find the shader files (vertex.glsl and the kernels) in " + tried[0] +
                      ", " + tried[1] + ", " + tried[2]);
    }
}

} // namespace
} // namespace tessel
