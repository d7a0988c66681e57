#include "ProgramRun.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include <X11/Xlib.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tessel::e2e {
namespace {

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Makes up a name without creating anything. The process id keeps parallel test processes apart
// and the counter keeps calls within one process apart: in process 4120 the first ProgramRun gets
// tessel-out-4120-1 and tessel-err-4120-2.
std::string temporaryPath(const std::string& stem) {
    static int counter = 0;
    return (std::filesystem::temp_directory_path() /
            (stem + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter)))
        .string();
}

} // namespace

std::string widgetMapPath(const std::string& workingDirectory) {
    return workingDirectory + "/widgets.json";
}

std::optional<std::array<float, 4>> widgetRect(const std::string& workingDirectory,
                                               const std::string& label) {
    std::ifstream in(widgetMapPath(workingDirectory));
    // With exceptions turned off, a missing or half-written file parses to a discarded value,
    // which is not an object. The caller gets nothing and can simply ask again.
    const nlohmann::json map = nlohmann::json::parse(in, nullptr, false);
    if (!map.is_object() || !map.contains(label)) {
        return std::nullopt;
    }
    return map.at(label).get<std::array<float, 4>>();
}

std::map<std::string, std::array<float, 4>> widgetRects(const std::string& workingDirectory) {
    std::ifstream in(widgetMapPath(workingDirectory));
    const nlohmann::json map = nlohmann::json::parse(in, nullptr, false);
    std::map<std::string, std::array<float, 4>> rects;
    if (map.is_object()) {
        for (const auto& [label, rect] : map.items()) {
            rects.emplace(label, rect.get<std::array<float, 4>>());
        }
    }
    return rects;
}

ProgramRun::ProgramRun(const std::string& workingDirectory, const std::string& display, Input input,
                       const std::vector<std::string>& arguments,
                       const std::string& standardOutputPath)
    : outPath(temporaryPath("tessel-out")), errPath(temporaryPath("tessel-err")) {
    // Every run starts with the pointer where it changes nothing: the screen's far corner, past
    // the window (or on its picture's empty corner where the screen is the window's size). A
    // pointer left over a box by the test before would show its tooltip.
    if (display.empty()) {
        xdotool("mousemove 100000 100000");
    }
    const std::string outTarget = standardOutputPath.empty() ? outPath : standardOutputPath;
    const std::string widgets = widgetMapPath(workingDirectory);
    const bool stdinPipe = input != Input::Closed;
    int pipeFds[2] = {-1, -1};
    if (input == Input::Pipe && pipe(pipeFds) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // For a terminal the test keeps the master side; the program gets the slave.
    std::string terminal;
    if (input == Input::Terminal) {
        pipeFds[1] = posix_openpt(O_RDWR | O_NOCTTY);
        if (pipeFds[1] < 0 || grantpt(pipeFds[1]) != 0 || unlockpt(pipeFds[1]) != 0) {
            throw std::runtime_error("no pseudo-terminal");
        }
        terminal = ptsname(pipeFds[1]);
    }
    // Built before the fork: the child only calls what is safe between fork and exec.
    std::vector<char*> argv{const_cast<char*>(TESSEL_PROGRAM)};
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    child = fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        if (chdir(workingDirectory.c_str()) != 0) {
            _exit(127);
        }
        if (display == noDisplay) {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
        } else if (!display.empty()) {
            setenv("DISPLAY", display.c_str(), 1);
        }
        setenv("BANK_CONFLICTS_WIDGETS", widgets.c_str(), 1);
        const int in = input == Input::Pipe       ? pipeFds[0]
                       : input == Input::Terminal ? open(terminal.c_str(), O_RDWR | O_NOCTTY)
                                                  : open("/dev/null", O_RDONLY);
        const int out = open(outTarget.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (stdinPipe) {
            close(pipeFds[1]);
        }
        execv(TESSEL_PROGRAM, argv.data());
        _exit(127);
    }
    if (stdinPipe) {
        if (input == Input::Pipe) {
            close(pipeFds[0]);
        }
        stdinFd = pipeFds[1];
    }
}

ProgramRun::~ProgramRun() {
    closeStdin();
    // A known exit code means the child has been reaped and its number may already belong to
    // another process, so it must not be killed. Otherwise the child is killed and reaped before
    // its capture files are removed.
    if (!exitCode && child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
}

void ProgramRun::signal(int number) {
    if (!exitCode && child > 0) {
        kill(child, number);
    }
}

std::optional<int> ProgramRun::waitForExit(std::chrono::milliseconds timeout) {
    // The predicate does the work: running() stores exitCode as a side effect. Even a zero timeout
    // checks once.
    waitUntil([this] { return !running(); }, timeout);
    return exitCode;
}

bool ProgramRun::running() {
    if (exitCode) {
        return false;
    }
    int status = 0;
    // WNOHANG makes waitpid return 0 while the child runs. A child can be reaped only once, so the
    // result is kept for later calls.
    if (waitpid(child, &status, WNOHANG) == child) {
        // Death by signal is reported the way shells do it: SIGKILL, number 9, gives 137.
        exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return true;
}

void ProgramRun::sendStdin(const std::string& text) {
    // Nothing is sent for Input::Closed, which leaves stdinFd at -1, or after closeStdin().
    if (stdinFd >= 0) {
        [[maybe_unused]] const auto written = write(stdinFd, text.data(), text.size());
    }
}

void ProgramRun::closeStdin() {
    if (stdinFd >= 0) {
        close(stdinFd);
        // Resetting the descriptor lets the destructor call this again without closing a number
        // that has since been reused.
        stdinFd = -1;
    }
}

std::string ProgramRun::standardOutput() const {
    return readFile(outPath);
}

std::string ProgramRun::standardError() const {
    return readFile(errPath);
}

XSession::XSession() {
    // A loaded server can refuse a connection for a moment.
    // Xlib's default handler ends the process on any protocol error (BadMatch from reading a
    // window larger than the screen, a window that has just gone): the calls report failure
    // instead, and the test binary and the programs it owns live on to clean up.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    waitUntil([this] { return (display = XOpenDisplay(nullptr)) != nullptr; }, 10s);
    if (display == nullptr) {
        throw std::runtime_error("cannot open the X display");
    }
}

XSession::~XSession() {
    if (image != nullptr) {
        XDestroyImage(image);
    }
    XCloseDisplay(display);
}

namespace {

bool belongsTo(Display* display, ::Window window, pid_t pid) {
    // True asks for the atom only if it already exists; if it does not, no window can carry the
    // property.
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    if (pidAtom == None) {
        return false;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool match = false;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr) {
        if (count == 1 && format == 32) {
            // Xlib hands over format 32 items as unsigned long, even where that type has 64 bits,
            // so the data must not be read as a 32-bit integer.
            match = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
        }
        XFree(data);
    }
    return match;
}

bool titled(Display* display, ::Window window, const char* title) {
    char* name = nullptr;
    bool match = false;
    if (XFetchName(display, window, &name) != 0 && name != nullptr) {
        match = std::string(name) == title;
        XFree(name);
    }
    return match;
}

} // namespace

::Window XSession::findWindow(pid_t pid, std::chrono::milliseconds timeout) {
    ::Window found = 0;
    // Only direct children of the root are examined. The window must also be viewable, because
    // XGetImage fails on one that is not. A failed query counts as not found yet and is retried.
    waitUntil(
        [&] {
            ::Window root = 0, parent = 0;
            ::Window* children = nullptr;
            unsigned int count = 0;
            if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children,
                           &count) == 0) {
                return false;
            }
            for (unsigned int i = 0; i < count && found == 0; ++i) {
                XWindowAttributes attributes{};
                if (titled(display, children[i], "bank conflicts") &&
                    belongsTo(display, children[i], pid) &&
                    XGetWindowAttributes(display, children[i], &attributes) != 0 &&
                    attributes.map_state == IsViewable) {
                    found = children[i];
                }
            }
            if (children != nullptr) {
                XFree(children);
            }
            return found != 0;
        },
        timeout);
    return found;
}

bool XSession::windowSize(::Window window, int& width, int& height) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0) {
        return false;
    }
    width = attributes.width;
    height = attributes.height;
    return true;
}

bool XSession::grab(::Window window) {
    int width = 0, height = 0;
    if (!windowSize(window, width, height)) {
        return false;
    }
    // A failed size query has already returned and kept the earlier picture. From here on the old
    // one is gone, so a failed XGetImage leaves image null and pixel() answers -1 for each part.
    if (image != nullptr) {
        XDestroyImage(image);
    }
    image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width),
                      static_cast<unsigned>(height), AllPlanes, ZPixmap);
    return image != nullptr;
}

Rgb XSession::pixel(int x, int y) const {
    // No picture, or a point outside it: a colour no pixel has.
    if (image == nullptr || x < 0 || y < 0 || x >= image->width || y >= image->height) {
        return {-1, -1, -1};
    }
    const unsigned long value = XGetPixel(image, x, y);
    // Shifts the mask down to bit 0 and the value with it. For mask 0xff0000 and value 0x336699
    // the shift is 16 and the result 0x33, or 51. The test for zero keeps an empty mask from
    // looping forever; it yields 0.
    auto part = [value](unsigned long mask) {
        int shift = 0;
        while (mask != 0 && (mask & 1) == 0) {
            mask >>= 1;
            ++shift;
        }
        return static_cast<int>((value >> shift) & mask);
    };
    return {part(image->red_mask), part(image->green_mask), part(image->blue_mask)};
}

bool XSession::savePpm(const std::string& path) const {
    if (image == nullptr) {
        return false;
    }
    std::ofstream file(path, std::ios::binary);
    file << "P6\n" << image->width << " " << image->height << "\n255\n";
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            const Rgb p = pixel(x, y);
            file.put(static_cast<char>(p.r))
                .put(static_cast<char>(p.g))
                .put(static_cast<char>(p.b));
        }
    }
    return static_cast<bool>(file);
}

void XSession::requestClose(::Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    XSendEvent(display, window, False, NoEventMask, &event);
    // Xlib only queues the request; without the flush it could sit in the buffer while the test
    // waits for the program to close.
    XFlush(display);
}

void XSession::destroy(::Window window) {
    XDestroyWindow(display, window);
    XFlush(display);
}

namespace {

// The label's rectangle once it stands still (two readings of the map a moment apart agree),
// the settings pane scrolled down while it lies below `bottom`; nothing at the deadline.
std::optional<std::array<float, 4>> restingInView(const std::string& folder, XWindow window,
                                                  const std::string& label,
                                                  std::chrono::milliseconds timeout, float bottom) {
    const std::string wheel = "mousemove --window " + std::to_string(window) + " 200 " +
                              std::to_string(static_cast<int>(bottom / 2.0f));
    std::optional<std::array<float, 4>> last, now;
    const bool found = waitUntil(
        [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            now = widgetRect(folder, label);
            const bool still = now && last && *now == *last;
            last = now;
            if (still && (*now)[1] + (*now)[3] > bottom) {
                xdotool(wheel + " click 5 click 5");
                return false;
            }
            // Scrolled past, as a pane that has just shrunk may stand for a frame.
            if (still && (*now)[1] < 0.0f) {
                xdotool(wheel + " click 4 click 4");
                return false;
            }
            return still;
        },
        timeout);
    return found ? now : std::nullopt;
}

} // namespace

bool settingsScrolledTo(const std::string& folder, XWindow window, const std::string& label,
                        int clicks, std::chrono::milliseconds timeout) {
    std::string wheel = "mousemove --window " + std::to_string(window) + " 200 400";
    for (int i = 0; i < clicks; ++i) {
        wheel += " click 5";
    }
    if (xdotool(wheel) != 0) {
        return false;
    }
    return restingInView(folder, window, label, timeout, 768.0f).has_value();
}

bool settingsWidgetInView(const std::string& folder, XWindow window, const std::string& label,
                          std::chrono::milliseconds timeout) {
    return restingInView(folder, window, label, timeout, 768.0f).has_value();
}

bool settingsSectionOpened(const std::string& folder, XWindow window, const std::string& section,
                           const std::string& inside, std::chrono::milliseconds timeout,
                           float bottom) {
    // Other sections open above it may push the header below the pane's edge.
    if (!widgetRect(folder, inside)) {
        const auto header = restingInView(folder, window, section, timeout, bottom);
        if (!header) {
            return false;
        }
        const auto x = static_cast<int>((*header)[0] + (*header)[2] / 2.0f);
        const auto y = static_cast<int>((*header)[1] + (*header)[3] / 2.0f);
        if (xdotool("mousemove --window " + std::to_string(window) + " " + std::to_string(x) + " " +
                    std::to_string(y) + " click 1") != 0) {
            return false;
        }
    }
    return restingInView(folder, window, inside, timeout, bottom).has_value();
}

std::vector<std::filesystem::path> filesLike(const std::string& folder, const std::string& prefix,
                                             const std::string& suffix) {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && name.size() >= suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            found.push_back(entry.path());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::string fileText(const std::string& path) {
    return readFile(path);
}

std::vector<std::string> crlfLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // For "a\r\nb\r\nc" the ends are found at 1 and 4, giving "a" and "b"; the search from 6 finds
    // nothing and "c" is dropped. An empty line is kept as an empty string.
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

OwnXServer::OwnXServer(const std::string& screen) {
    int fds[2];
    if (pipe(fds) != 0) {
        return;
    }
    pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Once this copy is closed, only the child's side holds the write end. If Xvfb cannot be
    // started or dies early, the read below meets end of file instead of blocking forever, and the
    // name stays empty.
    close(fds[1]);
    // The server writes its display number and a line feed once it accepts clients; the number
    // may arrive in pieces.
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    close(fds[0]);
    if (!number.empty()) {
        display = ":" + number;
    }
}

void OwnXServer::stop() {
    // The guard matters: kill with -1 would signal every process the user may signal. It also
    // makes a second stop(), from the destructor, do nothing. The name is kept.
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
}

int xdotool(const std::string& arguments) {
    // The text passes through the shell, so its quoting rules apply to the arguments.
    const std::string command = "xdotool " + arguments + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // The condition comes before the clock, so it is tested at least once, and once more after
        // the last sleep. With 120 ms and a quick condition the tests fall at about 0, 50, 100 and
        // 150 ms.
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
}

std::string copyOfShaderDirectory() {
    const std::filesystem::path directory = temporaryPath("tessel-work");
    std::filesystem::create_directories(directory);
    std::filesystem::copy(std::filesystem::path(TESSEL_SOURCE_DIR) / "shader", directory / "shader",
                          std::filesystem::copy_options::recursive);
    // The returned folder is the parent of shader, so it can serve as a ProgramRun's working
    // directory. It is left on disk.
    return directory.string();
}

} // namespace tessel::e2e
