#pragma once

#include "experiments/KernelAccess.h"
#include "experiments/KernelTable.h"
#include "experiments/RecordLayout.h"
#include "shaders/ShaderFolder.h"
#include "shaders/ShaderProgram.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessel {

class ContextThreads;

// What a kernel program is built for: timing, recording the words its loads read (in the
// record buffer's layout, RecordLayout), or counting cycles with the shader clock.
enum class KernelVariant { Timed, Recording, Clock };

// One program a build asks for.
struct ProgramRequest {
    Kernel kernel;
    KernelParameters parameters;
    KernelVariant variant = KernelVariant::Timed;
};

// Builds kernel programs from the shader folder: the parameters and the loops' constants as
// defines, the variant's GLSL (the recording buffer, the clock buffer and CLOCK_START /
// CLOCK_END) and what every kernel shares (the data buffer, the LOAD, LOAD_WHEN and STORE
// macros through which every shared access goes, the fill of the shared array, the custom index
// and the one load loop), written once here and injected after the version line. Needs a current
// GL context.
class KernelBuilder {
public:
    enum class Mode {
        // Side by side where the driver offers GL_KHR_parallel_shader_compile.
        Automatic,
        Serial,
        SideBySide,
    };

    explicit KernelBuilder(std::string shaderFolder = checkoutShaderFolder,
                           Mode mode = Mode::Automatic);

    // Side-by-side builds spread their submissions over these threads' contexts (of the
    // current context's share group); none keeps the work on the calling thread.
    void useThreads(ContextThreads* threads) { workers = threads; }
    bool buildsSideBySide() const;
    const std::string& folder() const { return shaderFolder; }

    // All requested programs in one batch, side by side where the driver can; the first failing
    // request in order is reported, with the text a serial build gives.
    std::vector<std::unique_ptr<ShaderProgram>>
    build(const std::vector<ProgramRequest>& requests) const;
    std::unique_ptr<ShaderProgram> build(const ProgramRequest& request) const;

    // The GLSL injected for a variant, after the defines; with an access kind, the custom
    // kernels' loop over elements too. The recording records every lane of the local size.
    static std::string variantPrelude(KernelVariant variant,
                                      std::optional<AccessKind> elements = std::nullopt,
                                      std::uint32_t localSize = 64);

private:
    std::string shaderFolder;
    Mode mode;
    ContextThreads* workers = nullptr;
};

} // namespace tessel
