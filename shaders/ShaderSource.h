#pragma once

#include <string>
#include <unordered_map>

namespace tessel {

// Define name to value; the iteration order decides the order of the #define lines.
using DefineMap = std::unordered_map<std::string, std::string>;

// The most any file of the program's own may hold; a user's shader source may hold 16 MiB.
constexpr std::size_t maxFileBytes = 1024 * 1024;
constexpr std::size_t maxSourceBytes = 16 * 1024 * 1024;

// A regular file's whole text (or a link to one), at most `most` bytes, opened without blocking.
// Throws "could not find " + path when it does not exist, and "could not read " + path + ": " +
// the reason for a directory, a file that is not regular ("not a regular file": a FIFO, a
// device), one too large ("larger than 1 MiB") or a failed read.
std::string readFileBounded(const std::string& path, std::size_t most = maxFileBytes);

// The file's whole text, after the prelude and a "#line 1" when a prelude is given; fails as
// readFileBounded does.
std::string readShaderFile(const std::string& path, const std::string& prelude);

// Cuts the line holding the first "#version" out of text, leaving its line feed so that line
// numbers stay, and returns it. A plain substring search: comments are not skipped.
std::string extractVersionLine(std::string& text);

// Version line, one "#define NAME VALUE" per entry, then "#line 1" so that the driver's log
// counts lines of the real file.
std::string buildShaderHeader(const std::string& versionLine, const DefineMap& defines);

// An info log as the driver returned it, without the terminating NULs its length counts.
std::string trimInfoLog(std::string log);

} // namespace tessel
