#include "app/Application.h"
#include "app/Inspect.h"
#include "app/Sweep.h"
#include "app/SweepOptions.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

namespace {

// Descriptors 0, 1 and 2 closed by whoever started the program would be handed out again by the
// next open (the X connection as standard output): each is held open on /dev/null instead.
void holdStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (opened != fd && opened >= 0) {
                ::dup2(opened, fd);
                ::close(opened);
            }
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    holdStandardStreams();
    // A closed pipe is seen as a failed write, so that files under way are finished first.
    std::signal(SIGPIPE, SIG_IGN);
    using tessel::Command;
    const Command command =
        tessel::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    switch (command.mode) {
    case Command::Mode::Window:
        return tessel::runProgram(command.shaderFolder, command.windowShader.options.path.empty()
                                                            ? std::nullopt
                                                            : std::optional<tessel::InspectOptions>(
                                                                  command.windowShader.options));
    case Command::Mode::Sweep:
        return tessel::runSweep(command.sweep);
    case Command::Mode::Inspect:
        return tessel::runInspect(command.inspect);
    case Command::Mode::Help:
    case Command::Mode::Version:
        errno = 0;
        std::cout << command.text << '\n' << std::flush;
        if (!std::cout) {
            const int error = errno;
            std::cerr << "bank-conflicts: could not write standard output: "
                      << (error != 0 ? std::strerror(error) : "write failed") << '\n';
            return 1;
        }
        return 0;
    case Command::Mode::UsageError:
        break;
    }
    std::cerr << command.text << '\n';
    return 2;
}
