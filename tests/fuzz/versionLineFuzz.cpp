#include "FuzzCheck.h"
#include "shaders/ShaderSource.h"

#include <cstdint>
#include <stdexcept>

// The version line is cut out whole and nothing else changes: putting it back gives the input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string original(reinterpret_cast<const char*>(data), size);
    std::string text = original;
    std::string line;
    try {
        line = tessel::extractVersionLine(text);
    } catch (const std::runtime_error&) {
        FUZZ_CHECK(original.find("#version") == std::string::npos);
        FUZZ_CHECK(text == original);
        return 0;
    }
    const std::size_t at = original.find("#version");
    FUZZ_CHECK(line.rfind("#version", 0) == 0);
    FUZZ_CHECK(line.find('\n') == std::string::npos);
    FUZZ_CHECK(text.size() + line.size() == original.size());
    FUZZ_CHECK(text.substr(0, at) + line + text.substr(at) == original);
    return 0;
}
