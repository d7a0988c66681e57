#include "gui/LayoutFile.h"

#include <cstdint>
#include <cstdio>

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
    return layout;
}

} // namespace tessel
