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
    // A twin whose program reads as its reference does serves as it; another is built anew only
    // when a size changed.
    std::vector<Kernel> ownReferences;
    std::vector<Kernel> newReferences;
    for (const Kernel twin : referenceKernels()) {
        if (isOwnReference(twin, parameters)) {
            ownReferences.push_back(twin);
        } else if (referencesStale || references.count(twin) == 0) {
            newReferences.push_back(twin);
            requests.push_back({twin, conflictFree, KernelVariant::Timed});
        }
    }
    auto built = builder.build(requests);
    for (std::size_t i = 0; i < programs.size(); ++i) {
        programs[i] = std::move(built[i]);
    }
    for (const Kernel twin : ownReferences) {
        references[twin] = programs[static_cast<std::size_t>(twin)];
    }
    std::size_t next = programs.size();
    for (const Kernel twin : newReferences) {
        references[twin] = std::shared_ptr<ShaderProgram>(std::move(built[next++]));
    }
    referencesBuiltWith = conflictFree;
    builtWith = parameters;
}

ShaderProgram& KernelSet::program(Kernel kernel) {
    return *programs.at(static_cast<std::size_t>(kernel));
}

ShaderProgram& KernelSet::reference(Kernel kernel) {
    return *references.at(kernelInfo(kernel).reference);
}

} // namespace tessel
