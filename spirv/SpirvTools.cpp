#include "spirv/SpirvTools.h"

#include <spirv-tools/libspirv.h>

#include <memory>

namespace tessel {
namespace {

constexpr spv_target_env environment = SPV_ENV_UNIVERSAL_1_3;

struct Context {
    spv_context context = spvContextCreate(environment);
    ~Context() { spvContextDestroy(context); }
};

std::string messageOf(spv_diagnostic diagnostic, const char* fallback) {
    if (diagnostic == nullptr || diagnostic->error == nullptr) {
        return fallback;
    }
    std::string text = diagnostic->error;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

} // namespace

SpirvCheck assembleSpirv(const std::string& text) {
    Context c;
    spv_binary binary = nullptr;
    spv_diagnostic diagnostic = nullptr;
    SpirvCheck check;
    if (spvTextToBinary(c.context, text.data(), text.size(), &binary, &diagnostic) == SPV_SUCCESS) {
        check.words.assign(binary->code, binary->code + binary->wordCount);
    } else {
        check.error = messageOf(diagnostic, "the assembly text is not SPIR-V");
        if (diagnostic != nullptr) {
            check.error =
                "line " + std::to_string(diagnostic->position.line + 1) + ": " + check.error;
        }
    }
    spvBinaryDestroy(binary);
    spvDiagnosticDestroy(diagnostic);
    return check;
}

std::string validateSpirv(const std::vector<std::uint32_t>& words) {
    Context c;
    spv_const_binary_t binary{words.data(), words.size()};
    spv_diagnostic diagnostic = nullptr;
    const spv_result_t result = spvValidate(c.context, &binary, &diagnostic);
    std::string error = result == SPV_SUCCESS ? "" : messageOf(diagnostic, "invalid SPIR-V");
    spvDiagnosticDestroy(diagnostic);
    return error;
}

std::string disassembleSpirv(const std::vector<std::uint32_t>& words) {
    Context c;
    spv_text text = nullptr;
    spv_diagnostic diagnostic = nullptr;
    std::string out;
    if (spvBinaryToText(c.context, words.data(), words.size(),
                        SPV_BINARY_TO_TEXT_OPTION_FRIENDLY_NAMES, &text,
                        &diagnostic) == SPV_SUCCESS) {
        out.assign(text->str, text->length);
    } else {
        out = messageOf(diagnostic, "the module cannot be disassembled");
    }
    spvTextDestroy(text);
    spvDiagnosticDestroy(diagnostic);
    return out;
}

} // namespace tessel
