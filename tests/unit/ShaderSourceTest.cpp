#include "shaders/ShaderSource.h"

#include <gtest/gtest.h>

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
        path = ::testing::TempDir() + "tessel_read_shader.glsl";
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

TEST(ReadShaderFileErrors, MissingFileNamesThePath) {
    try {
        readShaderFile("shader/does-not-exist.glsl", "");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "could not find shader/does-not-exist.glsl");
    }
}

} // namespace
} // namespace tessel
