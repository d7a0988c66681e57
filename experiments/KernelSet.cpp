#include "experiments/KernelSet.h"

#include <algorithm>
#include <stdexcept>

namespace tessel {

std::vector<Kernel> kernelsOf(Experiment experiment) {
    std::vector<Kernel> kernels;
    for (const KernelInfo& info : kernelTable) {
        if (info.experiment == experiment) {
            kernels.push_back(info.kernel);
        }
    }
    return kernels;
}

void KernelSet::rebuild(const KernelParameters& parameters, const std::vector<Kernel>& kernels) {
    std::vector<ProgramRequest> requests;
    for (const Kernel kernel : kernels) {
        requests.push_back({kernel, parameters, KernelVariant::Timed});
        requests.push_back(
            {kernelInfo(kernel).reference, referenceParameters(parameters), KernelVariant::Timed});
    }
    cache.prepare(requests);
    if (builtWith != parameters) {
        inUse.clear();
    }
    builtWith = parameters;
}

void KernelSet::rebuild(const KernelParameters& parameters) {
    std::vector<Kernel> all;
    for (const KernelInfo& info : kernelTable) {
        all.push_back(info.kernel);
    }
    rebuild(parameters, all);
}

std::shared_ptr<ShaderProgram> KernelSet::held(const ProgramRequest& request) {
    std::shared_ptr<ShaderProgram> program = cache.program(request);
    if (std::find(inUse.begin(), inUse.end(), program) == inUse.end()) {
        inUse.push_back(program);
    }
    return program;
}

const KernelParameters& KernelSet::current() const {
    if (!builtWith) {
        throw std::logic_error("the kernel set has not been built");
    }
    return *builtWith;
}

std::shared_ptr<ShaderProgram> KernelSet::sharedProgram(Kernel kernel) {
    return held({kernel, current(), KernelVariant::Timed});
}

std::shared_ptr<ShaderProgram> KernelSet::sharedReference(Kernel kernel) {
    return held(
        {kernelInfo(kernel).reference, referenceParameters(current()), KernelVariant::Timed});
}

} // namespace tessel
