#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tessel {

// Why path cannot take output, or "" when it is a regular file or nothing yet: a FIFO would block
// the writer and a device or folder would swallow or refuse what is written. A dangling link
// counts as a new path.
std::string outputPathProblem(const std::string& path);

// A named path of a run, as an option names it ("--csv", "the shader", "an #include").
struct NamedPath {
    std::string name;
    std::string path;
};

// Where an output would write over one of the run's inputs, or over another output: the same
// file by device and inode, after links, or the same place where it does not exist yet. Says
// which two ("--sarif 'a.comp' is the shader 'a.comp'"), or "" where none meet.
std::string outputOverInput(const std::vector<NamedPath>& outputs,
                            const std::vector<NamedPath>& inputs);

// Replaces the file's content as one step: the text goes to a fresh temporary beside it, created
// exclusively (never an existing name, never through a link), which is then renamed over path.
// Readers and a second writer see the old file or the new one, never a mix. The temporary is
// removed on every failure. Where path is a link, the file it names is replaced in that file's
// folder and the link stays. Returns "" or "could not write PATH: REASON".
std::string replaceFileAtomically(const std::string& path, const std::string& text);

// A file written as results come, opened without ever blocking: a path that is not a regular
// file is refused at open. Every failure throws std::runtime_error naming the path and the
// system's reason.
class OutputFile {
public:
    // Creates or truncates path.
    explicit OutputFile(const std::string& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void append(const std::string& text);
    // Writes text at offset, in one call where the system allows: a reader sees the old bytes or
    // the new ones.
    void writeAt(std::int64_t offset, const std::string& text);
    std::int64_t size() const { return length; }
    const std::string& path() const { return name; }

private:
    [[noreturn]] void fail(int error) const;

    std::string name;
    int fd = -1;
    std::int64_t length = 0;
};

} // namespace tessel
