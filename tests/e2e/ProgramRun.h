#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

struct _XDisplay;
struct _XImage;

namespace tessel::e2e {

// An X window id, without pulling Xlib's macros into the tests.
using XWindow = unsigned long;

using namespace std::chrono_literals;

// What the program finds on its standard input.
enum class Input {
    // /dev/null: reading ends at once.
    Closed,
    // A pipe the test writes to and keeps open until it ends.
    Pipe,
    // A terminal, as when started from a console; the test types into it.
    Terminal,
};

// Where a program started in the folder writes its widget map (BANK_CONFLICTS_WIDGETS).
std::string widgetMapPath(const std::string& workingDirectory);
// The rectangle (x, y, width, height in window pixels) the program's last widget map gives the
// label; nothing while the map is missing or does not name it.
std::optional<std::array<float, 4>> widgetRect(const std::string& workingDirectory,
                                               const std::string& label);

// Every rectangle of the program's last widget map by its label; empty while there is none.
std::map<std::string, std::array<float, 4>> widgetRects(const std::string& workingDirectory);

// One start of the program with its console captured in files and, optionally, a pipe or a
// terminal on its standard input.
// A display for ProgramRun that is none: the program runs with no X server to reach.
inline const std::string noDisplay = "(none)";

class ProgramRun {
public:
    // display empty: DISPLAY is left as it is; noDisplay: unset. arguments follow the program's
    // name on its command line. standardOutputPath, when given, takes standard output instead of
    // the capture
    // (/dev/full for a disk that is full).
    ProgramRun(const std::string& workingDirectory, const std::string& display, Input input,
               const std::vector<std::string>& arguments = {},
               const std::string& standardOutputPath = "");
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    pid_t pid() const { return child; }
    // Exit code once the program has ended, nothing if it is still running at the deadline.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);
    void sendStdin(const std::string& text);
    // Sends the signal to the program while it runs.
    void signal(int number);
    void closeStdin();
    std::string standardOutput() const;
    std::string standardError() const;
    bool running();

private:
    pid_t child = -1;
    int stdinFd = -1;
    std::string outPath;
    std::string errPath;
    std::optional<int> exitCode;
};

struct Rgb {
    int r, g, b;
};

// A connection to the X server the program runs on.
class XSession {
public:
    XSession();
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // The top-level window titled "bank conflicts" that belongs to pid, or 0 at the deadline.
    XWindow findWindow(pid_t pid, std::chrono::milliseconds timeout);
    bool windowSize(XWindow window, int& width, int& height);
    // The window's pixels, read from the server: x from the left, y from the top.
    bool grab(XWindow window);
    Rgb pixel(int x, int y) const;
    bool savePpm(const std::string& path) const;
    // Asks the window to close as a window manager does: a WM_DELETE_WINDOW client message.
    void requestClose(XWindow window);
    // Destroys the window from outside, as a misbehaving client or a crashing manager might.
    void destroy(XWindow window);

private:
    _XDisplay* display = nullptr;
    _XImage* image = nullptr;
};

// An X server of the test's own, ended by PID on every path. It keeps the root window's
// properties when its last client leaves (-noreset), so that resources set before the program
// starts are there when it connects.
class OwnXServer {
public:
    explicit OwnXServer(const std::string& screen = "1366x768x24");
    ~OwnXServer() { stop(); }
    OwnXServer(const OwnXServer&) = delete;
    OwnXServer& operator=(const OwnXServer&) = delete;

    void stop();
    // ":N", empty when the server did not start.
    const std::string& name() const { return display; }

private:
    pid_t pid = -1;
    std::string display;
};

// Runs xdotool with fixed arguments; returns its exit code.
int xdotool(const std::string& arguments);

// Polls until the condition holds or the deadline passes.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

// Turns the wheel `clicks` steps down over the settings window of the program in `folder` and
// waits until the labelled widget has come to rest within the window: the wheel's steps come a
// frame apart, so two readings of the map a moment apart must agree.
bool settingsScrolledTo(const std::string& folder, XWindow window, const std::string& label,
                        int clicks, std::chrono::milliseconds timeout);

// Waits until the labelled widget has come to rest wholly within the settings window, turning
// the wheel should it rest above or below it.
bool settingsWidgetInView(const std::string& folder, XWindow window, const std::string& label,
                          std::chrono::milliseconds timeout);

// Opens the settings window's section headed `section` (a click on its header) unless `inside`,
// one of its widgets, is drawn already, and waits until `inside` has come to rest above
// `bottom`, the window's height: the program scrolls a section it opens into view, and a
// section open from the start is scrolled to with the wheel.
bool settingsSectionOpened(const std::string& folder, XWindow window, const std::string& section,
                           const std::string& inside, std::chrono::milliseconds timeout,
                           float bottom = 768.0f);

// The files in the folder whose names start and end as given, sorted.
std::vector<std::filesystem::path> filesLike(const std::string& folder, const std::string& prefix,
                                             const std::string& suffix);

// A file's whole content, empty when it cannot be read.
std::string fileText(const std::string& path);
// The lines of a text whose lines end in CR LF (the exports), without their ends; a last line
// without its end is left out, so complete lines alone count.
std::vector<std::string> crlfLines(const std::string& text);

// A copy of the program's shader folder in a fresh directory, to break one file on purpose.
std::string copyOfShaderDirectory();

} // namespace tessel::e2e
