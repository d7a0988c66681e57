/*
 * Builds compute programs from fixture files on a live GL context and checks error texts, defines
 * and object lifetimes. A program gathers defines first, then compiles a file into an attached
 * shader, then links, and linking drops the shaders whether it succeeds or throws. Tests of
 * failing builds go through one helper that returns the exception's text, while the others drive
 * the program or a bare shader directly. GL itself is queried where the C++ counters can't show
 * that an object is alive or gone.
 */
#include "GlEnvironment.h"

#include "shaders/ShaderProgram.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tessel::test {
namespace {

// Runs compile and link in one try block, so the caller gets the message of whichever step throws
// first. Only std::runtime_error is caught; another exception type would escape and fail the
// calling test.
std::string buildError(const std::string& file) {
    ShaderProgram program;
    try {
        program.addShaderFile(GL_COMPUTE_SHADER, file);
        program.link();
    } catch (const std::runtime_error& e) {
        // Holds for both failing steps: neither a shader that didn't compile nor one whose link
        // failed may stay attached.
        EXPECT_EQ(program.shaderCount(), 0u);
        return e.what();
    }
    // ADD_FAILURE records the failure without stopping the test, so the caller's own checks still
    // run, on an empty message.
    ADD_FAILURE() << "built " << file;
    return {};
}

class ShaderProgramGL : public ::testing::Test {
protected:
    // The GL calls made by programs and shaders need a context, so the window is fetched before
    // each test body.
    void SetUp() override { glWindow(); }
};

TEST_F(ShaderProgramGL, BuildsAComputeProgram) {
    ShaderProgram program;
    program.addShaderFile(GL_COMPUTE_SHADER, fixture("shader/empty.comp.glsl"));
    EXPECT_EQ(program.shaderCount(), 1u);
    program.link();
    // Linking releases the shader objects; the program keeps the linked result and its name, which
    // the query below relies on.
    EXPECT_EQ(program.shaderCount(), 0u);
    GLint status = 0;
    glGetProgramiv(program.name(), GL_LINK_STATUS, &status);
    EXPECT_EQ(status, GL_TRUE);
}

TEST_F(ShaderProgramGL, MissingFileNamesThePath) {
    const std::string path = fixture("shader/absent.glsl");
    EXPECT_EQ(buildError(path), "could not find " + path);
}

TEST_F(ShaderProgramGL, MissingVersionNamesTheFile) {
    const std::string path = fixture("shader/noVersion.glsl");
    EXPECT_EQ(buildError(path), "Error in " + path + "\ncould not find #version in shader");
}

// The driver's log points at the real file's line: the injected header ends in "#line 1".
TEST_F(ShaderProgramGL, CompileErrorNamesTheFileAndTheLine) {
    const std::string path = fixture("shader/syntaxError.comp.glsl");
    const std::string error = buildError(path);
    const std::string head = "Error in " + path + "\nfailed to compile shader\n";
    // rfind with position 0 can match only at the start, so this is a prefix test. It is an ASSERT
    // because substr below throws when the message is shorter than the head.
    ASSERT_EQ(error.rfind(head, 0), 0u) << error;
    const std::string log = error.substr(head.size());
    EXPECT_NE(log.find("0:3("), std::string::npos) << log;
    EXPECT_EQ(log.find("0:2("), std::string::npos) << log;
    EXPECT_EQ(log.find("0:4("), std::string::npos) << log;
}

TEST_F(ShaderProgramGL, LinkErrorCarriesTheLog) {
    const std::string error = buildError(fixture("shader/unresolved.comp.glsl"));
    // The prefix also shows that the fixture compiled: a compile error would begin with "Error in"
    // and the path.
    EXPECT_EQ(error.rfind("Linker error: ", 0), 0u) << error;
    EXPECT_GT(error.size(), std::string("Linker error: ").size());
}

// The first value of a define stays, and the defines reach the compiled text.
TEST_F(ShaderProgramGL, AnExistingDefineKeepsItsValue) {
    ShaderProgram program;
    program.define("STRIDE", "1");
    program.define("STRIDE", "2");
    EXPECT_EQ(program.defines().at("STRIDE"), "1");
    // The fixture builds with STRIDE 1 and is refused with 3 in the next test, so its outcome
    // depends on the define's value reaching the source.
    EXPECT_NO_THROW(program.addShaderFile(GL_COMPUTE_SHADER, fixture("shader/stride.comp.glsl")));
    EXPECT_NO_THROW(program.link());
}

// A shader copies the program's defines when it is created and never sees later ones.
TEST_F(ShaderProgramGL, ALaterDefineDoesNotReachAnEarlierShader) {
    ShaderProgram program;
    program.define("STRIDE", "1");
    program.addShaderFile(GL_COMPUTE_SHADER, fixture("shader/stride.comp.glsl"));
    ShaderProgram other;
    other.define("STRIDE", "3");
    // The throw comes from adding the file, so a wrong define value is already caught when
    // compiling, before any link.
    EXPECT_THROW(other.addShaderFile(GL_COMPUTE_SHADER, fixture("shader/stride.comp.glsl")),
                 std::runtime_error);
    EXPECT_EQ(other.shaderCount(), 0u);
    program.define("LATE", "1");
    // Guards the [0] below. The shader's defines have to be read before link(), which empties the
    // list.
    ASSERT_EQ(program.shaderCount(), 1u);
    const DefineMap& seen = program.attachedShaders()[0].defines();
    EXPECT_EQ(seen.count("LATE"), 0u);
    EXPECT_EQ(seen.at("STRIDE"), "1");
    EXPECT_NO_THROW(program.link());
}

TEST_F(ShaderProgramGL, AFailedLinkLeavesNoShadersAndALiveProgram) {
    ShaderProgram program;
    program.addShaderFile(GL_COMPUTE_SHADER, fixture("shader/unresolved.comp.glsl"));
    EXPECT_THROW(program.link(), std::runtime_error);
    EXPECT_EQ(program.shaderCount(), 0u);
    // A failed link throws but doesn't delete the program object; that is left to the destructor.
    EXPECT_TRUE(glIsProgram(program.name()));
}

TEST_F(ShaderProgramGL, DestroyingAnUnlinkedProgramDeletesItsShaders) {
    GLuint programName = 0;
    GLint attached = 0;
    {
        ShaderProgram program;
        program.addShaderFile(GL_COMPUTE_SHADER, fixture("shader/empty.comp.glsl"));
        // The name is copied out because the program object is gone after the block, while GL can
        // still be asked about the number.
        programName = program.name();
        glGetProgramiv(programName, GL_ATTACHED_SHADERS, &attached);
        EXPECT_EQ(attached, 1);
    }
    EXPECT_FALSE(glIsProgram(programName));
}

TEST_F(ShaderProgramGL, MovedFromShaderDeletesNothing) {
    Shader shader(GL_COMPUTE_SHADER);
    const GLuint name = shader.name();
    {
        Shader moved(std::move(shader));
        // Reading the moved-from shader is intended: name 0 marks it as owning nothing, and GL
        // ignores a delete of shader 0.
        EXPECT_EQ(shader.name(), 0u);
        EXPECT_TRUE(glIsShader(name));
    }
    // The original shader object is still in scope here, so it was the destruction of the moved-to
    // one that deleted the name.
    EXPECT_FALSE(glIsShader(name));
}

TEST_F(ShaderProgramGL, ProgramWithoutDefinesGetsTheBareHeader) {
    Shader shader(GL_COMPUTE_SHADER);
    EXPECT_EQ(shader.buildHeader("#version 440"), "#version 440\n#line 1\n");
    shader.compileFile(fixture("shader/empty.comp.glsl"), "");
    GLint status = 0;
    glGetShaderiv(shader.name(), GL_COMPILE_STATUS, &status);
    EXPECT_EQ(status, GL_TRUE);
}

} // namespace
} // namespace tessel::test
