#include "experiments/KernelTable.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace tessel::test {
namespace {

// The kernel's text without its comments.
std::string kernelCode(const std::string& file) {
    std::ifstream in(std::string(TESSEL_SOURCE_DIR) + "/shader/" + file);
    std::stringstream text;
    text << in.rdbuf();
    return std::regex_replace(text.str(), std::regex("//[^\\n]*"), "");
}

// Every use of any of a kernel's shared arrays, of whatever element type, outside its
// declaration that does not go through one of the host's access macros; empty when there is
// none.
std::string accessOutsideTheMacros(const std::string& code) {
    const std::regex declaration("\\bshared\\s+\\w+\\s+(\\w+)\\s*\\[");
    const std::regex allowed(
        "(LOAD|LOAD_WHEN|STORE|FILL_SHARED|LOAD_LOOP|FILL_ELEMENTS|ACCESS_LOOP)\\(\\s*$");
    for (auto d = std::sregex_iterator(code.begin(), code.end(), declaration);
         d != std::sregex_iterator(); ++d) {
        const std::string name = (*d)[1];
        const auto declaredAt = static_cast<std::size_t>(d->position(1));
        const std::regex use("\\b" + name + "\\b");
        for (auto it = std::sregex_iterator(code.begin(), code.end(), use);
             it != std::sregex_iterator(); ++it) {
            const auto at = static_cast<std::size_t>(it->position());
            if (at == declaredAt) {
                continue;
            }
            const std::string before = code.substr(at >= 16 ? at - 16 : 0, at >= 16 ? 16 : at);
            if (!std::regex_search(before, allowed)) {
                const auto lineEnd = code.find('\n', at);
                const auto lineStart = code.rfind('\n', at);
                return code.substr(lineStart + 1, lineEnd - lineStart - 1);
            }
        }
    }
    return "";
}

// Every read or write of a kernel's shared array goes through the host's macros, which perform
// the access and record it in one place: what is recorded is what is read.
TEST(KernelFiles, EverySharedAccessGoesThroughTheHostsMacros) {
    for (const KernelInfo& info : kernelTable) {
        const std::string code = kernelCode(info.file);
        ASSERT_FALSE(code.empty()) << info.file;
        EXPECT_EQ(accessOutsideTheMacros(code), "") << info.file;
    }
}

// The check itself: a direct read, or a write, of the shared array is found; the macros' uses
// are not.
TEST(KernelFiles, AnAccessOutsideTheMacrosIsFound) {
    const std::string declaration = "shared float values[SHARED_MEM_SIZE];\n";
    const std::string custom = "shared ELEMENT values[ELEMENTS];\n";
    const std::string two = "shared float a[16];\nshared vec2 b[16];\n";
    const struct {
        std::string body;
        bool found;
    } cases[] = {
        {custom + "FILL_ELEMENTS(values);\nACCESS_LOOP(values, customIndex(t), n);", false},
        {custom + "ACCESS_LOOP(values, i, n);\nvalues[0] = ELEMENT(1.0);", true},
        {custom + "x = values[i];", true},
        {two + "x = LOAD(a, i);", false},
        {two + "x = LOAD(a, i) + b[i].x;", true},
        {"x += LOAD(values, i);", false},
        {"x += LOAD_WHEN(values, 2u * i, r == 0u);", false},
        {"STORE(values, i, x);", false},
        {"FILL_SHARED(values);", false},
        {"LOAD_LOOP(values, 0u, 1u);", false},
        {"x += values[i];", true},
        {"values[i] = x;", true},
        {"x += LOAD(data, i) + values[0];", true},
    };
    for (const auto& c : cases) {
        const std::string code = c.body.rfind("shared", 0) == 0 ? c.body : declaration + c.body;
        EXPECT_EQ(accessOutsideTheMacros(code).empty(), !c.found) << c.body;
    }
}

} // namespace
} // namespace tessel::test
