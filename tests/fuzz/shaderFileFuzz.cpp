#include "FuzzCheck.h"
#include "shaders/ShaderSource.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

// Reading a file returns its bytes unchanged, after the prelude and its "#line 1" if one is given.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/tessel-fuzz-shader-" + std::to_string(getpid());
    const std::string content(reinterpret_cast<const char*>(data), size);
    const std::size_t split = content.find('\x01');
    const std::string prelude = split == std::string::npos ? "" : content.substr(0, split);
    const std::string body = split == std::string::npos ? content : content.substr(split + 1);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << body;
    const std::string text = tessel::readShaderFile(path, prelude);
    const std::string expected = prelude.empty() ? body : prelude + "\n#line 1\n" + body;
    FUZZ_CHECK(text == expected);
    std::remove(path.c_str());
    return 0;
}
