#include "platform/Diagnostics.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tessel {
namespace {

struct MessageCase {
    GLenum source;
    GLenum type;
    GLuint id;
    GLenum severity;
    const char* expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const MessageCase& c, std::ostream* os) {
    *os << c.expected;
}

class DebugMessageFormat : public ::testing::TestWithParam<MessageCase> {};

TEST_P(DebugMessageFormat, MapsEveryEnumerationToItsWord) {
    const MessageCase& c = GetParam();
    EXPECT_EQ(formatGlDebugMessage(c.source, c.type, c.id, c.severity, "text"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Words, DebugMessageFormat,
    ::testing::Values(
        MessageCase{GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_ERROR, 1282, GL_DEBUG_SEVERITY_HIGH,
                    "OpenGL: error(high) 1282: text"},
        MessageCase{GL_DEBUG_SOURCE_WINDOW_SYSTEM, GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR, 7,
                    GL_DEBUG_SEVERITY_MEDIUM, "Windows: deprecated behavior(medium) 7: text"},
        MessageCase{GL_DEBUG_SOURCE_SHADER_COMPILER, GL_DEBUG_TYPE_PERFORMANCE, 0,
                    GL_DEBUG_SEVERITY_LOW, "Shader Compiler: performance(low) 0: text"},
        MessageCase{GL_DEBUG_SOURCE_THIRD_PARTY, GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR, 3,
                    GL_DEBUG_SEVERITY_NOTIFICATION,
                    "Third Party: undefined behavior(note) 3: text"},
        MessageCase{GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_PORTABILITY, 4294967295u,
                    GL_DEBUG_SEVERITY_LOW, "Application: portability(low) 4294967295: text"},
        MessageCase{GL_DEBUG_SOURCE_OTHER, GL_DEBUG_TYPE_OTHER, 12, GL_DEBUG_SEVERITY_LOW,
                    "Other: message(low) 12: text"},
        MessageCase{0x1234, GL_DEBUG_TYPE_OTHER, 5, GL_DEBUG_SEVERITY_LOW,
                    ": message(low) 5: text"},
        MessageCase{GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_MARKER, 5, 0x1, "OpenGL: () 5: text"}));

// Runs the callback as the driver would and captures what it printed.
std::string deliver(GLenum type, GLenum source = GL_DEBUG_SOURCE_API) {
    testing::internal::CaptureStderr();
    onGlDebugMessage(source, type, 0, GL_DEBUG_SEVERITY_LOW, 0, "text", nullptr);
    return testing::internal::GetCapturedStderr();
}

TEST(DebugMessageCallback, PrintsPerformanceAsInformation) {
    EXPECT_EQ(deliver(GL_DEBUG_TYPE_PERFORMANCE, GL_DEBUG_SOURCE_SHADER_COMPILER),
              "INF: Shader Compiler: performance(low) 0: text\n");
    EXPECT_FALSE(hasPendingGlError());
}

TEST(DebugMessageCallback, PrintsOtherKindsAsWarnings) {
    for (const GLenum type :
         {GLenum(GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR), GLenum(GL_DEBUG_TYPE_PORTABILITY),
          GLenum(GL_DEBUG_TYPE_OTHER), GLenum(GL_DEBUG_TYPE_PUSH_GROUP), GLenum(0x9999)}) {
        const std::string printed = deliver(type);
        EXPECT_EQ(printed.rfind("WAR: ", 0), 0u) << printed;
        EXPECT_FALSE(hasPendingGlError());
    }
}

// Errors are raised, once, with the formatted text, and printed nowhere.
TEST(DebugMessageCallback, RaisesErrorsAndUndefinedBehaviourWithoutPrinting) {
    for (const GLenum type :
         {GLenum(GL_DEBUG_TYPE_ERROR), GLenum(GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR)}) {
        EXPECT_EQ(deliver(type), "");
        ASSERT_TRUE(hasPendingGlError());
        try {
            raisePendingGlError();
            FAIL() << "no error raised";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), formatGlDebugMessage(GL_DEBUG_SOURCE_API, type, 0,
                                                                  GL_DEBUG_SEVERITY_LOW, "text"));
        }
        EXPECT_NO_THROW(raisePendingGlError());
    }
}

// The shader build reports compile errors from the info log, with the file's name.
TEST(DebugMessageCallback, LeavesShaderCompilerErrorsToTheShaderBuild) {
    EXPECT_EQ(deliver(GL_DEBUG_TYPE_ERROR, GL_DEBUG_SOURCE_SHADER_COMPILER), "");
    EXPECT_FALSE(hasPendingGlError());
}

TEST(DebugMessageCallback, KeepsTheFirstErrorOfACall) {
    onGlDebugMessage(GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_ERROR, 1, GL_DEBUG_SEVERITY_HIGH, 0,
                     "first", nullptr);
    onGlDebugMessage(GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_ERROR, 2, GL_DEBUG_SEVERITY_HIGH, 0,
                     "second", nullptr);
    EXPECT_THROW(
        {
            try {
                raisePendingGlError();
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), "OpenGL: error(high) 1: first");
                throw;
            }
        },
        std::runtime_error);
}

TEST(GlfwErrorLine, QuotesTheDescriptionAfterTheCode) {
    EXPECT_EQ(formatGlfwError(65544, "X11: Failed to open display"),
              "ERR: GLFW error, code 65544 desc: \"X11: Failed to open display\"\n");
    testing::internal::CaptureStderr();
    onGlfwError(65543, "no context");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERR: GLFW error, code 65543 desc: \"no context\"\n");
}

} // namespace
} // namespace tessel
