#include "shaders/ShaderSource.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace tessel {
namespace {

struct VersionCase {
    const char* name;
    std::string text;
    std::string versionLine;
    std::string body;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const VersionCase& c, std::ostream* os) {
    *os << c.name;
}

class ExtractVersionLine : public ::testing::TestWithParam<VersionCase> {};

TEST_P(ExtractVersionLine, MovesTheLineOutAndKeepsItsLineFeed) {
    const VersionCase& c = GetParam();
    std::string text = c.text;
    EXPECT_EQ(extractVersionLine(text), c.versionLine);
    EXPECT_EQ(text, c.body);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractVersionLine,
    ::testing::Values(
        VersionCase{"FirstLine", "#version 440\nvoid main() {}\n", "#version 440",
                    "\nvoid main() {}\n"},
        VersionCase{"NoLineFeed", "#version 440", "#version 440", ""},
        VersionCase{"CommentBefore", "// header\n#version 450 core\nx\n", "#version 450 core",
                    "// header\n\nx\n"},
        VersionCase{"VersionInsideAComment", "// #version 110\n#version 440\n", "#version 110",
                    "// \n#version 440\n"},
        VersionCase{"CarriageReturnKept", "#version 440\r\nx", "#version 440\r", "\nx"},
        VersionCase{"TextBeforeOnTheSameLine", "  #version 440\nx", "#version 440", "  \nx"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExtractVersionLineErrors, TextWithoutVersionFails) {
    for (std::string text : {std::string(), std::string("#versio"), std::string("void main(){}"),
                             std::string("# version 440")}) {
        try {
            extractVersionLine(text);
            FAIL() << "accepted: " << text;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "could not find #version in shader");
        }
    }
}

TEST(BuildShaderHeader, PutsVersionDefinesAndLineDirectiveFirst) {
    EXPECT_EQ(buildShaderHeader("#version 440", {}), "#version 440\n#line 1\n");
    EXPECT_EQ(buildShaderHeader("#version 440", {{"STRIDE", "1"}}),
              "#version 440\n#define STRIDE 1\n#line 1\n");
    // Values are written as they are, an empty one leaves the trailing space.
    EXPECT_EQ(buildShaderHeader("#version 440", {{"EMPTY", ""}}),
              "#version 440\n#define EMPTY \n#line 1\n");
}

TEST(BuildShaderHeader, WritesEveryDefineOnce) {
    const DefineMap defines = {{"A", "1"}, {"B", "-3"}, {"C", "x y"}};
    const std::string header = buildShaderHeader("#version 440", defines);
    for (const auto& [name, value] : defines) {
        EXPECT_NE(header.find("#define " + name + " " + value + "\n"), std::string::npos);
    }
    EXPECT_EQ(header.rfind("#version 440\n", 0), 0u);
    EXPECT_EQ(header.size() - header.rfind("#line 1\n"), 8u);
}

class ReadShaderFile : public ::testing::Test {
protected:
    void SetUp() override {
        // CTest runs each case in a process of its own, side by side: one file each.
        path = ::testing::TempDir() + "tessel_read_shader_" + std::to_string(::getpid()) + ".glsl";
        std::ofstream(path, std::ios::binary) << "#version 440\r\nvoid main() {}\n";
    }
    void TearDown() override { std::remove(path.c_str()); }
    std::string path;
};

TEST_F(ReadShaderFile, ReturnsTheFileUnchanged) {
    EXPECT_EQ(readShaderFile(path, ""), "#version 440\r\nvoid main() {}\n");
}

TEST_F(ReadShaderFile, PutsAPreludeAndLineDirectiveInFront) {
    EXPECT_EQ(readShaderFile(path, "P"), "P\n#line 1\n#version 440\r\nvoid main() {}\n");
}

// Every path that is not a readable regular file of at most 1 MiB ends in one message that
// names it and the reason, at once: a FIFO must not block, /dev/zero must not fill memory.
class FileFaults : public ::testing::Test {
protected:
    void SetUp() override {
        folder = ::testing::TempDir() + "tessel_file_faults_" + std::to_string(::getpid());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder + "/directory.glsl");
        ASSERT_EQ(::mkfifo((folder + "/fifo.glsl").c_str(), 0600), 0);
        std::ofstream(folder + "/large.glsl") << std::string(2 * 1024 * 1024, 'x');
        std::ofstream(folder + "/limit.glsl") << std::string(maxFileBytes, 'y');
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    static std::string errorOf(const std::string& path) {
        try {
            readShaderFile(path, "");
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "no error";
    }
    std::string folder;
};

TEST_F(FileFaults, NameThePathAndTheReason) {
    const std::pair<std::string, std::string> cases[] = {
        {folder + "/directory.glsl",
         "could not read " + folder + "/directory.glsl: Is a directory"},
        {folder + "/fifo.glsl", "could not read " + folder + "/fifo.glsl: not a regular file"},
        {"/dev/zero", "could not read /dev/zero: not a regular file"},
        {folder + "/large.glsl", "could not read " + folder + "/large.glsl: larger than 1 MiB"},
        {folder + "/missing.glsl", "could not find " + folder + "/missing.glsl"},
    };
    for (const auto& [path, message] : cases) {
        EXPECT_EQ(errorOf(path), message);
    }
    // Exactly 1 MiB is still read.
    EXPECT_EQ(readFileBounded(folder + "/limit.glsl").size(), maxFileBytes);
}

} // namespace
} // namespace tessel
