#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tessel::e2e {
namespace {

// The X server going away under the running program ends it with one report and exit code 1,
// not with the X library's own message.
TEST(DisplayLoss, IsReported) {
    OwnXServer server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    const std::string folder = copyOfShaderDirectory();
    ProgramRun run(folder, server.name(), Input::Closed);
    ASSERT_TRUE(waitUntil(
        [&] { return run.standardError().find("GL-context version") != std::string::npos; }, 60s))
        << run.standardError();
    // A few frames.
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(run.running()) << run.standardError();
    server.stop();
    const auto code = run.waitForExit(30s);
    ASSERT_TRUE(code.has_value()) << "the program did not end";
    EXPECT_EQ(*code, 1) << run.standardError();
    const std::string err = run.standardError();
    EXPECT_NE(err.find("ERR: lost the connection to the display\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("XIO:"), std::string::npos) << err;
    std::filesystem::remove_all(folder);
}

// The window destroyed from outside: the program notices at its next event poll, shuts down and
// reports it the same way.
TEST(DisplayLoss, WindowDestroyedFromOutsideIsReported) {
    XSession x;
    const std::string folder = copyOfShaderDirectory();
    ProgramRun run(folder, "", Input::Closed);
    const XWindow window = x.findWindow(run.pid(), 60s);
    ASSERT_NE(window, 0u) << run.standardError();
    std::this_thread::sleep_for(1s);
    x.destroy(window);
    const auto code = run.waitForExit(30s);
    ASSERT_TRUE(code.has_value()) << "the program did not end";
    EXPECT_EQ(*code, 1) << run.standardError();
    const std::string err = run.standardError();
    EXPECT_NE(err.find("ERR: lost the connection to the display\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("X Error of failed request"), std::string::npos) << err;
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace tessel::e2e
