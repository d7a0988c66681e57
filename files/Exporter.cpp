#include "files/Exporter.h"

#include <stb_image_write.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace tessel {
namespace {

std::string failure(const std::string& path, int error) {
    return "could not write " + path + ": " +
           (error != 0 ? std::strerror(error) : std::string("write failed"));
}

} // namespace

std::string exportStem(std::time_t when, const std::string& kind) {
    std::tm local{};
    localtime_r(&when, &local);
    char text[64];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return "bank-conflicts-" + (kind.empty() ? "" : kind + "-") + text;
}

std::string unusedStem(const std::string& stem, const std::vector<std::string>& suffixes) {
    for (int n = 1;; ++n) {
        const std::string candidate = n == 1 ? stem : stem + "-" + std::to_string(n);
        bool taken = false;
        for (const std::string& suffix : suffixes) {
            // A link counts as taken whether or not its target exists: the exclusive create
            // refuses it either way.
            std::error_code error;
            taken = taken || std::filesystem::exists(
                                 std::filesystem::symlink_status(candidate + suffix, error));
        }
        if (!taken) {
            return candidate;
        }
    }
}

std::string writeTextFile(const std::string& path, const std::string& text) {
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "wbx");
    if (file == nullptr) {
        return failure(path, errno);
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    int error = errno;
    // A full disk often shows only when the buffer is flushed.
    const bool closed = std::fclose(file) == 0;
    if (!closed && error == 0) {
        error = errno;
    }
    if (!written || !closed) {
        std::remove(path.c_str());
        return failure(path, error);
    }
    return "";
}

std::string writePng(const std::string& path, int width, int height,
                     const std::vector<unsigned char>& rgb) {
    // Encoded in memory and written by writeTextFile, which notices a full disk; the encoder's
    // own file writer does not check its writes.
    std::string png;
    const auto append = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                                   static_cast<std::size_t>(size));
    };
    if (stbi_write_png_to_func(append, &png, width, height, 3, rgb.data(), width * 3) == 0) {
        return "could not encode " + path;
    }
    return writeTextFile(path, png);
}

} // namespace tessel
