/*
 * Runs the binary's GL tests on one shared window. The environment registered in main creates that
 * window before the first test and destroys it after the last; in between, a listener looks for
 * leftover GL errors as each test ends, and the helpers serve the tests with pixels, colour bytes
 * and fixture paths.
 */
#include "GlEnvironment.h"

#include "platform/Diagnostics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace tessel::test {
namespace {

std::unique_ptr<Window> sharedWindow;

class GlEnvironment : public ::testing::Environment {
public:
    void SetUp() override { sharedWindow = std::make_unique<Window>(WindowSettings{}); }
    void TearDown() override { sharedWindow.reset(); }
};

// Every GL test must leave no error behind for the next one.
class NoErrorLeftBehind : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override {
        if (sharedWindow) {
            EXPECT_FALSE(hasPendingGlError());
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
            // Cleared last, so that an error reported for this test does not fail the next one
            // too.
            discardPendingGlError();
        }
    }
};

} // namespace

// Callable only while the environment is set up; earlier or later the pointer is null.
Window& glWindow() {
    return *sharedWindow;
}

Pixel readPixel(int x, int y) {
    unsigned char rgba[4] = {};
    glReadBuffer(GL_BACK);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return {rgba[0], rgba[1], rgba[2]};
}

// Rounds to nearest after clamping: 0.2 gives 51, 1.7 gives 255.
int channel(float value) {
    return static_cast<int>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

std::string fixture(const std::string& name) {
    return std::string(TESSEL_FIXTURES) + "/" + name;
}

} // namespace tessel::test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new tessel::test::GlEnvironment);
    ::testing::UnitTest::GetInstance()->listeners().Append(new tessel::test::NoErrorLeftBehind);
    return RUN_ALL_TESTS();
}
