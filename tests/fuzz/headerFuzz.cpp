#include "FuzzCheck.h"
#include "shaders/ShaderSource.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>

// The header is the version line, one line per define, then "#line 1".
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    const std::string version = provider.ConsumeRandomLengthString(64);
    tessel::DefineMap defines;
    const int count = provider.ConsumeIntegralInRange(0, 8);
    for (int i = 0; i < count; ++i) {
        std::string name = provider.ConsumeRandomLengthString(16);
        defines.emplace(std::move(name), provider.ConsumeRandomLengthString(16));
    }
    const std::string header = tessel::buildShaderHeader(version, defines);
    FUZZ_CHECK(header.rfind(version + "\n", 0) == 0);
    FUZZ_CHECK(header.size() >= 8 && header.compare(header.size() - 8, 8, "#line 1\n") == 0);
    std::size_t expected = version.size() + 1 + 8;
    for (const auto& [name, value] : defines) {
        const std::string line = "#define " + name + " " + value + "\n";
        FUZZ_CHECK(header.find(line) != std::string::npos);
        expected += line.size();
    }
    FUZZ_CHECK(header.size() == expected);
    return 0;
}
