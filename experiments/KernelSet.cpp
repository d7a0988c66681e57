#include "experiments/KernelSet.h"

#include "experiments/KernelFiles.h"
#include "platform/ContextThreads.h"
#include "platform/Window.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <vector>

namespace tessel {

const std::array<const char*, KernelSet::slotCount> KernelSet::files = kernelFiles;

std::int32_t& KernelSet::baseIndex() {
    static std::int32_t value = 0;
    return value;
}

std::int32_t& KernelSet::stride() {
    static std::int32_t value = 1;
    return value;
}

std::string& KernelSet::sharedMemorySize() {
    static std::string value = "4096";
    return value;
}

std::string& KernelSet::localSize() {
    static std::string value = "64";
    return value;
}

void KernelSet::setSharedMemorySize(std::string text) {
    sharedMemorySize() = std::move(text);
}

void KernelSet::setLocalSize(std::string text) {
    localSize() = std::move(text);
}

void KernelSet::setSelected(std::int32_t slot) {
    if (isValidSlot(slot)) {
        selectedSlot = slot;
    }
}

std::int64_t decimalValue(const std::string& text) {
    constexpr std::int64_t saturation = 1'000'000'000;
    std::int64_t value = 0;
    for (const char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            break;
        }
        value = std::min(value * 10 + (c - '0'), saturation);
    }
    return value;
}

std::string compiledSizeText(const std::string& text) {
    return std::to_string(decimalValue(text));
}

std::int32_t KernelSet::workGroupCount() {
    const std::int64_t local = decimalValue(localSize());
    if (local <= 0) {
        return 0;
    }
    return static_cast<std::int32_t>(decimalValue(sharedMemorySize()) / local);
}

KernelParameters KernelSet::parameters() {
    KernelParameters p;
    p.baseIndex = baseIndex();
    p.stride = stride();
    p.sharedSize = static_cast<std::uint32_t>(decimalValue(sharedMemorySize()));
    p.localSize = static_cast<std::uint32_t>(decimalValue(localSize()));
    return p;
}

namespace {

// The kernel programs one rebuild makes, each with what its build needs to say about it.
struct Build {
    ShaderProgram* program;
    std::string file;
    std::exception_ptr submitError;
};

// Serial: each program is compiled, checked, linked and checked before the next one starts.
void buildOneByOne(const std::vector<Build>& builds) {
    for (const Build& build : builds) {
        build.program->addShaderFile(GL_COMPUTE_SHADER, build.file);
        build.program->link();
    }
}

// Side by side: every compile and link is handed to the driver before any result is asked for,
// so that its compiler threads work on all of them at once, and the submissions are spread over
// the window's context threads, once started, since some drivers (llvmpipe) compile on the
// submitting thread. The results are then read in order on this thread, so the first failing
// file is reported, with the same text, as the serial build would.
void buildSideBySide(std::vector<Build>& builds) {
    static bool threadsSet = false;
    if (!threadsSet && GLAD_GL_KHR_parallel_shader_compile) {
        // As many compiler threads as the driver likes.
        glMaxShaderCompilerThreadsKHR(0xFFFFFFFFu);
        threadsSet = true;
    }
    const auto submit = [&builds](std::size_t i) {
        Build& build = builds[i];
        try {
            build.program->submitShaderFile(GL_COMPUTE_SHADER, build.file);
            build.program->submitLink();
        } catch (...) {
            build.submitError = std::current_exception();
        }
    };
    ContextThreads* threads =
        Window::instance != nullptr ? Window::instance->startedContextThreads() : nullptr;
    if (threads != nullptr && builds.size() > 1) {
        threads->run(builds.size(), submit);
    } else {
        for (std::size_t i = 0; i < builds.size(); ++i) {
            submit(i);
        }
    }
    for (const Build& build : builds) {
        if (build.submitError) {
            std::rethrow_exception(build.submitError);
        }
        build.program->finishBuild();
    }
}

} // namespace

std::optional<bool>& KernelSet::parallelBuildOverride() {
    static std::optional<bool> forced;
    return forced;
}

bool KernelSet::buildsInParallel() {
    return parallelBuildOverride().value_or(GLAD_GL_KHR_parallel_shader_compile != 0);
}

std::unique_ptr<ShaderProgram> KernelSet::buildProgram(int slot, const KernelParameters& parameters,
                                                       const DefineMap& extraDefines,
                                                       const std::string& shaderFolder) {
    return std::move(buildPrograms({{slot, parameters, extraDefines, shaderFolder}}).front());
}

std::vector<std::unique_ptr<ShaderProgram>>
KernelSet::buildPrograms(const std::vector<ProgramRequest>& requests) {
    std::vector<std::unique_ptr<ShaderProgram>> programs;
    std::vector<Build> builds;
    for (const ProgramRequest& request : requests) {
        auto program = std::make_unique<ShaderProgram>();
        const KernelParameters& p = request.parameters;
        program->define("BASE_INDEX", std::to_string(p.baseIndex));
        program->define("STRIDE", std::to_string(p.stride));
        program->define("SHARED_MEM_SIZE", std::to_string(p.sharedSize));
        program->define("LOCAL_SIZE", std::to_string(p.localSize));
        for (const auto& [name, value] : request.extraDefines) {
            program->define(name, value);
        }
        builds.push_back(
            {program.get(),
             shaderPath(request.shaderFolder, files.at(static_cast<std::size_t>(request.slot))),
             nullptr});
        programs.push_back(std::move(program));
    }
    if (buildsInParallel()) {
        buildSideBySide(builds);
    } else {
        buildOneByOne(builds);
    }
    return programs;
}

void KernelSet::rebuild() {
    const KernelParameters current = parameters();
    std::vector<ProgramRequest> requests;
    for (int slot = 0; slot < slotCount; ++slot) {
        requests.push_back({slot, current, {}, folder});
    }
    // The references do not depend on the base index or the stride: they are built anew only
    // when a size changed, in the same batch as the kernels. At base 0 and stride 1, as at
    // start-up, the kernels of slots 0, 2 and 4 are the references and are not built twice.
    const std::string shared = compiledSizeText(sharedMemorySize());
    const std::string local = compiledSizeText(localSize());
    const bool referencesStale =
        !references[0] || shared != referenceShared || local != referenceLocal;
    const bool kernelsAreReferences = current.baseIndex == 0 && current.stride == 1;
    if (referencesStale && !kernelsAreReferences) {
        KernelParameters conflictFree = current;
        conflictFree.baseIndex = 0;
        conflictFree.stride = 1;
        for (std::size_t i = 0; i < references.size(); ++i) {
            requests.push_back({static_cast<int>(2 * i), conflictFree, {}, folder});
        }
    }
    auto built = buildPrograms(requests);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        slots[i] = std::move(built[i]);
    }
    if (referencesStale) {
        for (std::size_t i = 0; i < references.size(); ++i) {
            if (kernelsAreReferences) {
                references[i] = slots[2 * i];
            } else {
                references[i] = std::move(built[slots.size() + i]);
            }
        }
        referenceShared = shared;
        referenceLocal = local;
    }
}

bool KernelSet::isOwnReference(int slot, std::int32_t baseIndex, std::int32_t stride) {
    return slot == 0 || ((slot == 2 || slot == 4) && baseIndex == 0 && stride == 1);
}

ShaderProgram& KernelSet::reference(int slot) {
    return *references.at(static_cast<std::size_t>(referenceSlot(slot) / 2));
}

} // namespace tessel
