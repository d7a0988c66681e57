#include "gui/LayoutFile.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace tessel {
namespace {

constexpr const char* signature = "; bank-conflicts layout ";

// FNV-1a, 64 bits: enough to tell a file the program wrote from one changed since.
std::string checksum(const std::string& text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

// A whole number in [low, high], the text being nothing else.
bool numberIn(const std::string& text, long low, long high) {
    if (text.empty() || text.size() > 7) {
        return false;
    }
    std::size_t used = 0;
    long value = 0;
    try {
        value = std::stol(text, &used);
    } catch (const std::exception&) {
        return false;
    }
    return used == text.size() && value >= low && value <= high;
}

bool pairIn(const std::string& text, long low, long high) {
    const std::size_t comma = text.find(',');
    return comma != std::string::npos && numberIn(text.substr(0, comma), low, high) &&
           numberIn(text.substr(comma + 1), low, high);
}

// What the program writes, and the library then reads: window sections with their position,
// size and collapsed state, in bounds. Any other section (tables, whose sizes the library
// trusts) or line is left out.
std::string trustedPart(const std::string& layout) {
    constexpr long far = 100000;
    std::string kept;
    bool inWindow = false;
    std::size_t start = 0;
    while (start < layout.size()) {
        std::size_t end = layout.find('\n', start);
        if (end == std::string::npos) {
            end = layout.size();
        }
        const std::string line = layout.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line[0] == '[') {
            inWindow = line.rfind("[Window][", 0) == 0 && line.back() == ']' && line.size() > 10;
            if (inWindow) {
                kept += line + "\n";
            }
            continue;
        }
        if (!inWindow) {
            continue;
        }
        const std::size_t equals = line.find('=');
        const std::string key = line.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : line.substr(equals + 1);
        if ((key == "Pos" && pairIn(value, -far, far)) ||
            (key == "Size" && pairIn(value, 0, far)) ||
            (key == "Collapsed" && numberIn(value, 0, 1))) {
            kept += line + "\n";
        } else if (line.empty()) {
            kept += "\n";
        }
    }
    return kept;
}

} // namespace

std::string layoutFileText(const std::string& layout) {
    return signature + checksum(layout) + "\n" + layout;
}

std::optional<std::string> vouchedLayout(const std::string& fileText) {
    const std::string head(signature);
    const std::size_t lineEnd = fileText.find('\n');
    if (fileText.compare(0, head.size(), head) != 0 || lineEnd == std::string::npos) {
        return std::nullopt;
    }
    const std::string layout = fileText.substr(lineEnd + 1);
    if (fileText.substr(head.size(), lineEnd - head.size()) != checksum(layout)) {
        return std::nullopt;
    }
    // The checksum tells an accidental edit apart, not a crafted file.
    return trustedPart(layout);
}

} // namespace tessel
