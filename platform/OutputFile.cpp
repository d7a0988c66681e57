#include "platform/OutputFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tessel {
namespace {

std::string cannotWrite(const std::string& path, const std::string& reason) {
    return "could not write " + path + ": " + reason;
}

std::string reasonOf(int error) {
    // A FIFO without a reader refuses a non-blocking open with ENXIO, whose text names no cause
    // a user would recognise.
    return error == ENXIO ? "not a regular file" : std::strerror(error);
}

// Writes all of text at offset, or appends when offset is negative; returns 0 or the errno.
int writeAll(int fd, const std::string& text, std::int64_t offset) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote =
            offset < 0 ? ::write(fd, text.data() + done, text.size() - done)
                       : ::pwrite(fd, text.data() + done, text.size() - done,
                                  static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (wrote < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return 0;
}

mode_t newFileMode(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        return info.st_mode & 07777;
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

std::string outputPathProblem(const std::string& path) {
    if (path.empty()) {
        return "no file name";
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno != ENOENT) {
            return std::strerror(errno);
        }
        // A new file needs a folder to be made in.
        const std::filesystem::path parent = std::filesystem::path(path).parent_path();
        struct stat folder {};
        if (!parent.empty() && ::stat(parent.c_str(), &folder) != 0) {
            return "no folder " + parent.string() + ": " + std::strerror(errno);
        }
        if (!parent.empty() && !S_ISDIR(folder.st_mode)) {
            return parent.string() + " is not a folder";
        }
        return "";
    }
    if (S_ISDIR(info.st_mode)) {
        return std::strerror(EISDIR);
    }
    return S_ISREG(info.st_mode) ? "" : "not a regular file";
}

std::string replaceFileAtomically(const std::string& path, const std::string& text) {
    // Through a link, the file it names is replaced in its own folder: renaming over the link
    // would replace the link itself, and its folder may be the system's (/dev/stdout).
    std::filesystem::path target(path);
    for (int hops = 0;; ++hops) {
        std::error_code absent;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(target, absent))) {
            break;
        }
        std::error_code unreadable;
        const std::filesystem::path next = std::filesystem::read_symlink(target, unreadable);
        if (unreadable || hops == 40) {
            return cannotWrite(path, unreadable ? unreadable.message() : std::strerror(ELOOP));
        }
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    if (const std::string problem = outputPathProblem(target.string()); !problem.empty()) {
        return cannotWrite(path, problem);
    }
    const std::filesystem::path folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    const std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    std::vector<char> temporary(pattern.begin(), pattern.end());
    temporary.push_back('\0');
    // A fresh name, created with O_EXCL: an existing file or link is never opened.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return cannotWrite(path, reasonOf(errno));
    }
    int error = ::fchmod(fd, newFileMode(target.string())) == 0 ? 0 : errno;
    if (error == 0) {
        error = writeAll(fd, text, -1);
    }
    // A full disk may show only at close.
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && ::rename(temporary.data(), target.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporary.data());
        return cannotWrite(path, reasonOf(error));
    }
    return "";
}

OutputFile::OutputFile(const std::string& path) : name(path) {
    // Non-blocking, so that a FIFO cannot hold the open; it is refused just after.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        fail(errno);
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        fd = -1;
        fail(error);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        fd = -1;
        throw std::runtime_error(cannotWrite(path, "not a regular file"));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
}

OutputFile::~OutputFile() {
    if (fd >= 0) {
        ::close(fd);
    }
}

void OutputFile::append(const std::string& text) {
    writeAt(length, text);
}

void OutputFile::writeAt(std::int64_t offset, const std::string& text) {
    if (const int error = writeAll(fd, text, offset); error != 0) {
        fail(error);
    }
    length = std::max(length, offset + static_cast<std::int64_t>(text.size()));
}

void OutputFile::fail(int error) const {
    throw std::runtime_error(cannotWrite(name, reasonOf(error)));
}

namespace {

// A file's identity: its device and inode after links where it exists, else its place with every
// existing part of it resolved.
struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string place;

    bool operator==(const FileIdentity& o) const {
        return exists == o.exists &&
               (exists ? device == o.device && inode == o.inode : place == o.place);
    }
};

FileIdentity identityOf(const std::string& path) {
    FileIdentity id;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        id.exists = true;
        id.device = info.st_dev;
        id.inode = info.st_ino;
        return id;
    }
    std::error_code ignored;
    id.place = std::filesystem::weakly_canonical(path, ignored).string();
    if (id.place.empty()) {
        id.place = path;
    }
    return id;
}

} // namespace

std::string outputOverInput(const std::vector<NamedPath>& outputs,
                            const std::vector<NamedPath>& inputs) {
    std::vector<std::pair<const NamedPath*, FileIdentity>> seen;
    for (const NamedPath& input : inputs) {
        seen.emplace_back(&input, identityOf(input.path));
    }
    const std::size_t inputCount = seen.size();
    for (const NamedPath& output : outputs) {
        const FileIdentity id = identityOf(output.path);
        for (std::size_t s = 0; s < seen.size(); ++s) {
            if (seen[s].second == id) {
                return output.name + " '" + output.path + "' is " +
                       (s < inputCount ? "" : "also ") + seen[s].first->name + " '" +
                       seen[s].first->path + "'";
            }
        }
        seen.emplace_back(&output, id);
    }
    return "";
}

} // namespace tessel
