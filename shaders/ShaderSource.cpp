#include "shaders/ShaderSource.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace tessel {
namespace {

[[noreturn]] void cannotRead(const std::string& path, const std::string& reason) {
    throw std::runtime_error("could not read " + path + ": " + reason);
}

// Closes the descriptor on every path out.
struct FileDescriptor {
    int fd;
    ~FileDescriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

} // namespace

std::string readFileBounded(const std::string& path, std::size_t most) {
    const std::string tooLarge =
        most % (1024 * 1024) == 0 ? "larger than " + std::to_string(most / (1024 * 1024)) + " MiB"
                                  : "larger than " + std::to_string(most) + " bytes";
    // Non-blocking, so that opening a FIFO cannot hang; a regular file reads as usual.
    FileDescriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0) {
        if (errno == ENOENT) {
            throw std::runtime_error("could not find " + path);
        }
        cannotRead(path, std::strerror(errno));
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) {
        cannotRead(path, std::strerror(errno));
    }
    if (S_ISDIR(info.st_mode)) {
        cannotRead(path, std::strerror(EISDIR));
    }
    if (!S_ISREG(info.st_mode)) {
        cannotRead(path, "not a regular file");
    }
    if (info.st_size > static_cast<off_t>(most)) {
        cannotRead(path, tooLarge);
    }
    std::string text;
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(file.fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            cannotRead(path, std::strerror(errno));
        }
        if (got == 0) {
            break;
        }
        text.append(chunk, static_cast<std::size_t>(got));
        // The file may grow while it is read.
        if (text.size() > most) {
            cannotRead(path, tooLarge);
        }
    }
    return text;
}

std::string readShaderFile(const std::string& path, const std::string& prelude) {
    const std::string body = readFileBounded(path);
    std::string text;
    if (!prelude.empty()) {
        text += prelude;
        text += "\n#line 1\n";
    }
    text += body;
    return text;
}

std::string extractVersionLine(std::string& text) {
    const std::size_t start = text.find("#version");
    if (start == std::string::npos) {
        throw std::runtime_error("could not find #version in shader");
    }
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
        end = text.size();
    }
    std::string line = text.substr(start, end - start);
    text.erase(start, end - start);
    return line;
}

std::string buildShaderHeader(const std::string& versionLine, const DefineMap& defines) {
    std::string header = versionLine + "\n";
    for (const auto& [name, value] : defines) {
        header += "#define " + name + " " + value + "\n";
    }
    header += "#line 1\n";
    return header;
}

std::string trimInfoLog(std::string log) {
    while (!log.empty() && log.back() == '\0') {
        log.pop_back();
    }
    return log;
}

} // namespace tessel
