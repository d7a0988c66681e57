#include "experiments/KernelParameters.h"

namespace tessel {

KernelParameters programParameters(Kernel kernel, KernelParameters parameters) {
    const KernelParameters reference = referenceParameters(parameters);
    const KernelInputs inputs = kernelInfo(kernel).inputs;
    if (inputs != KernelInputs::Expression) {
        parameters.expression = reference.expression;
        parameters.width = reference.width;
    }
    if (inputs == KernelInputs::None) {
        parameters.baseIndex = reference.baseIndex;
        parameters.stride = reference.stride;
    }
    return parameters;
}

bool isOwnReference(Kernel kernel, const KernelParameters& parameters) {
    return kernelInfo(kernel).reference == kernel &&
           programParameters(kernel, parameters) ==
               programParameters(kernel, referenceParameters(parameters));
}

} // namespace tessel
