/*
 * Checks the wrappers of GL objects against the state that the driver itself reports: attribute
 * formats, buffer storage, moved ownership and a timed dispatch. The last two tests make invalid
 * calls and follow the error, first as an exception out of the call, then, with raising suspended,
 * from the pending slot to the one kept for shutdown. The tests share one context, so a binding
 * left by one would be seen by the next.
 */
#include "GlEnvironment.h"

#include "platform/Diagnostics.h"
#include "platform/GpuBuffer.h"
#include "platform/TimerQuery.h"
#include "platform/VertexArray.h"
#include "shaders/ShaderProgram.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace tessel::test {
namespace {

// An attribute type and component count to set, with the INTEGER and LONG flags GL must report for
// them: two GL_DOUBLE components expect 0 and 1, three GL_FLOAT components expect 0 and 0.
struct FormatCase {
    GLenum type;
    GLint count;
    GLint integer;
    GLint isLong;
};

class AttributeFormat : public ::testing::TestWithParam<FormatCase> {
protected:
    void SetUp() { glWindow(); }
};

// Integer types stay integers and doubles stay doubles in the shader; the rest are unnormalised
// floats. No vertex array stays bound afterwards, whatever was bound before.
TEST_P(AttributeFormat, ChoosesTheFormatCallByType) {
    const FormatCase& c = GetParam();
    VertexArray other;
    other.bind();
    VertexArray vao;
    // Binding 3, attribute 2 and offset 4 all differ, so that two of them swapped would show in
    // the queries below.
    vao.setAttributeFormat(3, 2, c.type, static_cast<GLuint>(c.count), 4);
    GLint bound = -1;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &bound);
    EXPECT_EQ(bound, 0);

    // The attribute queries read the bound vertex array, and the format call has just left 0
    // bound.
    vao.bind();
    // No expected value is -1, so a query that writes nothing fails its check.
    GLint integer = -1, isLong = -1, normalized = -1, size = -1, type = -1, enabled = -1,
          binding = -1, offset = -1;
    glGetVertexAttribiv(2, GL_VERTEX_ATTRIB_ARRAY_INTEGER, &integer);
    glGetVertexAttribiv(2, GL_VERTEX_ATTRIB_ARRAY_LONG, &isLong);
    glGetVertexAttribiv(2, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &normalized);
    glGetVertexAttribiv(2, GL_VERTEX_ATTRIB_ARRAY_SIZE, &size);
    glGetVertexAttribiv(2, GL_VERTEX_ATTRIB_ARRAY_TYPE, &type);
    glGetVertexAttribiv(2, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    glGetVertexAttribiv(2, GL_VERTEX_ATTRIB_BINDING, &binding);
    glGetVertexAttribiv(2, GL_VERTEX_ATTRIB_RELATIVE_OFFSET, &offset);
    glBindVertexArray(0);
    EXPECT_EQ(integer, c.integer);
    EXPECT_EQ(isLong, c.isLong);
    EXPECT_EQ(normalized, GL_FALSE);
    EXPECT_EQ(size, c.count);
    EXPECT_EQ(static_cast<GLenum>(type), c.type);
    EXPECT_EQ(enabled, GL_TRUE);
    EXPECT_EQ(binding, 3);
    EXPECT_EQ(offset, 4);
}

INSTANTIATE_TEST_SUITE_P(
    Types, AttributeFormat,
    ::testing::Values(FormatCase{GL_BYTE, 4, 1, 0}, FormatCase{GL_UNSIGNED_BYTE, 4, 1, 0},
                      FormatCase{GL_SHORT, 2, 1, 0}, FormatCase{GL_UNSIGNED_SHORT, 2, 1, 0},
                      FormatCase{GL_INT, 1, 1, 0}, FormatCase{GL_UNSIGNED_INT, 3, 1, 0},
                      FormatCase{GL_DOUBLE, 2, 0, 1}, FormatCase{GL_FLOAT, 3, 0, 0},
                      FormatCase{GL_HALF_FLOAT, 2, 0, 0}));

TEST(GpuBufferGL, AllocatesImmutableStorageAndStaysBound) {
    glWindow();
    const std::vector<float> data = {1.0f, 2.0f, 3.0f};
    // Three floats of 4 bytes make the 12. Flags of 0 rule out mapping and glBufferSubData, yet
    // glGetBufferSubData may still read the contents back.
    GpuBuffer buffer(GL_ARRAY_BUFFER, 12, data.data(), 0);
    GLint bound = 0, size = 0, immutable = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_IMMUTABLE_STORAGE, &immutable);
    EXPECT_EQ(static_cast<GLuint>(bound), buffer.name());
    EXPECT_EQ(size, 12);
    EXPECT_EQ(immutable, GL_TRUE);
    std::vector<float> back(3);
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, 12, back.data());
    EXPECT_EQ(back, data);

    // Without initial data the contents are undefined, so only size and flags are compared.
    const GpuBuffer empty(GL_SHADER_STORAGE_BUFFER, 4096, nullptr, GL_DYNAMIC_STORAGE_BIT);
    glGetBufferParameteriv(GL_SHADER_STORAGE_BUFFER, GL_BUFFER_SIZE, &size);
    EXPECT_EQ(size, 4096);
    EXPECT_EQ(empty.flags(), static_cast<GLbitfield>(GL_DYNAMIC_STORAGE_BIT));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
}

// A moved-from owner holds 0 and deletes nothing; the new owner deletes the name once.
TEST(GpuBufferGL, MovingTransfersTheName) {
    glWindow();
    GLuint name = 0;
    {
        GpuBuffer first(GL_ARRAY_BUFFER, 16, nullptr, 0);
        name = first.name();
        GpuBuffer second(std::move(first));
        EXPECT_EQ(first.name(), 0u);
        EXPECT_EQ(second.name(), name);
        EXPECT_EQ(second.size(), 16);
        { const GpuBuffer moved = std::move(second); }
        // The temporary owner died at its closing brace and took the buffer with it, while the two
        // emptied owners are still in scope.
        EXPECT_FALSE(glIsBuffer(name));
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

TEST(TimerQueryGL, TimesAComputeDispatch) {
    glWindow();
    ShaderProgram program;
    program.addShaderFile(GL_COMPUTE_SHADER, fixture("shader/busy.comp.glsl"));
    program.link();
    std::vector<float> data(1024, 1.0f);
    const GpuBuffer buffer(GL_SHADER_STORAGE_BUFFER, 4096, data.data(), 0);
    glUseProgram(program.name());
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buffer.name());
    TimerQuery query(GL_TIME_ELAPSED);
    EXPECT_EQ(query.target(), static_cast<GLenum>(GL_TIME_ELAPSED));
    query.begin();
    // Both barriers lie inside the query, so their cost belongs to the measured time: this one
    // orders the dispatch after earlier shader writes, the other makes its own writes visible to
    // later shader access.
    glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
    glDispatchCompute(16, 1, 1);
    glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
    query.end();
    EXPECT_GT(query.result(), 0u);
    glUseProgram(0);
}

// A GL error leaves the call as an exception carrying the formatted message; nothing is printed.
TEST(GlErrors, ReachTheCallerAsRuntimeErrors) {
    glWindow();
    // GoogleTest allows one stderr capture at a time, so both the failing and the passing path
    // below must end this one.
    testing::internal::CaptureStderr();
    try {
        // 0xBAD is no buffer target, which GL answers with an invalid enum error.
        glBindBuffer(0xBAD, 0);
        testing::internal::GetCapturedStderr();
        FAIL() << "no error raised";
    } catch (const std::runtime_error& e) {
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(printed, "");
        // Searching backwards from position 0 can match only at the start, so a result of 0 means
        // the message has this prefix.
        EXPECT_EQ(std::string(e.what()).rfind("OpenGL: error(high) ", 0), 0u) << e.what();
    }
    EXPECT_FALSE(hasPendingGlError());
    EXPECT_NO_THROW(glFlush());
}

// An error while objects are destroyed does not throw; the window's teardown keeps it for the
// report after the shut-down, the first one only, and a later context starts clean.
TEST(GlErrors, DuringDestructionAreKeptForTheShutdownReport) {
    glWindow();
    {
        // While this object lives, an error is stored as pending instead of thrown; the block ends
        // before the checks so that raising is back on.
        GlRaiseSuspension suspension;
        EXPECT_NO_THROW(glBindBuffer(0xBAD, 0));
    }
    ASSERT_TRUE(hasPendingGlError());
    keepPendingGlErrorForShutdown();
    EXPECT_FALSE(hasPendingGlError());
    {
        GlRaiseSuspension suspension;
        // A different bad target from the first, so that the kept text tells which of the two
        // errors survived.
        glBindBuffer(0xBAE, 0);
    }
    keepPendingGlErrorForShutdown();
    const std::string kept = takeShutdownGlError();
    EXPECT_EQ(kept.rfind("OpenGL: error(high) ", 0), 0u) << kept;
    EXPECT_NE(kept.find("0xbad"), std::string::npos) << kept;
    // Taking the report empties it, so a second call returns an empty string.
    EXPECT_EQ(takeShutdownGlError(), "");
    EXPECT_NO_THROW(glFlush());
}

} // namespace
} // namespace tessel::test
