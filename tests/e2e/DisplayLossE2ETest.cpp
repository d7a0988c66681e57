#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// Chooses "32 banks" with the pointer and waits until the window shows it chosen.
void chooseThirtyTwoBanks(XSession& x, ProgramRun& run, const std::string& folder, XWindow window) {
    std::optional<std::array<float, 4>> banks;
    ASSERT_TRUE(
        waitUntil([&] { return (banks = widgetRect(folder, "32 banks")).has_value(); }, 60s))
        << run.standardError();
    // The radio button's circle, left of its label.
    const int cx = static_cast<int>((*banks)[0] + (*banks)[3] / 2);
    const int cy = static_cast<int>((*banks)[1] + (*banks)[3] / 2);
    ASSERT_EQ(xdotool("mousemove --window " + std::to_string(window) + " " + std::to_string(cx) +
                      " " + std::to_string(cy) + " click 1"),
              0)
        << run.standardError();
    // The choice is in effect once the program shows the button selected.
    ASSERT_TRUE(waitUntil(
        [&] {
            if (!x.grab(window)) {
                return false;
            }
            const Rgb c = x.pixel(cx, cy);
            return std::abs(c.r - 66) <= 3 && std::abs(c.g - 150) <= 3 && std::abs(c.b - 250) <= 3;
        },
        30s))
        << run.standardError();
}

// The window destroyed from outside while the display is there: the program notices before it
// draws into it again, says what happened, and keeps the user's choices and the layout.
TEST(DisplayLoss, WindowDestroyedFromOutsideIsReportedAndTheChoicesKept) {
    XSession x;
    const std::string folder = copyOfShaderDirectory();
    ProgramRun run(folder, "", Input::Closed);
    const XWindow window = x.findWindow(run.pid(), 60s);
    ASSERT_NE(window, 0u) << run.standardError();
    chooseThirtyTwoBanks(x, run, folder, window);
    const std::string settings = folder + "/bank-conflicts-settings.json";
    x.destroy(window);
    const auto code = run.waitForExit(30s);
    ASSERT_TRUE(code.has_value()) << "the program did not end";
    EXPECT_EQ(*code, 1) << run.standardError();
    const std::string err = run.standardError();
    EXPECT_NE(err.find("ERR: the window was destroyed by another program; the choices are saved\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("X Error of failed request"), std::string::npos) << err;
    std::ifstream saved(settings);
    const std::string text(std::istreambuf_iterator<char>(saved), {});
    EXPECT_NE(text.find("\"banks\": 32"), std::string::npos) << text;
    EXPECT_TRUE(std::filesystem::exists(folder + "/imgui.ini"));
    std::filesystem::remove_all(folder);
}

// A program killed outright, with no chance to save at the close, has already kept the choice
// just made: the settings file follows every change.
TEST(DisplayLoss, AKilledProgramHasKeptTheLastChoice) {
    XSession x;
    const std::string folder = copyOfShaderDirectory();
    ProgramRun run(folder, "", Input::Closed);
    const XWindow window = x.findWindow(run.pid(), 60s);
    ASSERT_NE(window, 0u) << run.standardError();
    chooseThirtyTwoBanks(x, run, folder, window);
    const std::string settings = folder + "/bank-conflicts-settings.json";
    EXPECT_TRUE(waitUntil(
        [&] { return fileText(settings).find("\"banks\": 32") != std::string::npos; }, 10s))
        << fileText(settings);
    run.signal(SIGKILL);
    EXPECT_TRUE(run.waitForExit(30s).has_value());
    EXPECT_NE(fileText(settings).find("\"banks\": 32"), std::string::npos);
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace tessel::e2e
