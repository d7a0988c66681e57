#include "files/RowSink.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <stdexcept>

namespace tessel {

void writeStandardOutput(const std::string& text) {
    errno = 0;
    std::cout << text << std::flush;
    if (!std::cout) {
        const int error = errno;
        std::cout.clear();
        if (error == EPIPE) {
            throw StandardOutputClosed{};
        }
        throw std::runtime_error(std::string("could not write standard output: ") +
                                 (error != 0 ? std::strerror(error) : "write failed"));
    }
}

RowSink::RowSink(RowFormat format, const std::string& path, const std::string& header)
    : form(format) {
    if (path != "-") {
        file.emplace(path);
    }
    // A JSON file is an empty array from the start; standard output's is closed at the end.
    write(form != RowFormat::Json ? header : file ? "[]\n" : "[");
}

void RowSink::add(const std::string& row) {
    if (form != RowFormat::Json) {
        write(row);
    } else if (file) {
        // Only the closing bracket is overwritten: the file grows by the row and stays whole.
        file->writeAt(rows == 0 ? 1 : file->size() - 3, (rows == 0 ? "\n" : ",\n") + row + "\n]\n");
    } else {
        write((rows == 0 ? "\n" : ",\n") + row);
    }
    ++rows;
}

void RowSink::finish() {
    if (form == RowFormat::Json && !file && !finished) {
        write(rows == 0 ? "]\n" : "\n]\n");
    }
    finished = true;
}

void RowSink::write(const std::string& text) {
    if (file) {
        file->append(text);
    } else {
        writeStandardOutput(text);
    }
}

} // namespace tessel
