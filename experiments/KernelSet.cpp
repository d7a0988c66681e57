#include "experiments/KernelSet.h"

#include <set>
#include <vector>

namespace tessel {
namespace {

std::set<Kernel> referenceKernels() {
    std::set<Kernel> kernels;
    for (const KernelInfo& info : kernelTable) {
        kernels.insert(info.reference);
    }
    return kernels;
}

} // namespace

void KernelSet::rebuild(const KernelParameters& parameters) {
    std::vector<ProgramRequest> requests;
    for (const KernelInfo& info : kernelTable) {
        requests.push_back({info.kernel, parameters, KernelVariant::Timed});
    }
    const KernelParameters conflictFree = referenceParameters(parameters);
    const bool referencesStale = !referencesBuiltWith || *referencesBuiltWith != conflictFree;
    const bool kernelsAreReferences = parameters == conflictFree;
    const std::set<Kernel> twins = referenceKernels();
    if (referencesStale && !kernelsAreReferences) {
        for (const Kernel twin : twins) {
            requests.push_back({twin, conflictFree, KernelVariant::Timed});
        }
    }
    auto built = builder.build(requests);
    for (std::size_t i = 0; i < programs.size(); ++i) {
        programs[i] = std::move(built[i]);
    }
    if (referencesStale) {
        std::size_t next = programs.size();
        for (const Kernel twin : twins) {
            references[twin] = kernelsAreReferences
                                   ? programs[static_cast<std::size_t>(twin)]
                                   : std::shared_ptr<ShaderProgram>(std::move(built[next++]));
        }
        referencesBuiltWith = conflictFree;
    }
    builtWith = parameters;
}

ShaderProgram& KernelSet::program(Kernel kernel) {
    return *programs.at(static_cast<std::size_t>(kernel));
}

ShaderProgram& KernelSet::reference(Kernel kernel) {
    return *references.at(kernelInfo(kernel).reference);
}

} // namespace tessel
