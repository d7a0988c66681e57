#include "experiments/KernelParameters.h"

#include "experiments/IndexExpression.h"

namespace tessel {

KernelParameters programParameters(Kernel kernel, KernelParameters parameters) {
    const KernelParameters reference = referenceParameters(parameters);
    const KernelInputs inputs = kernelInfo(kernel).inputs;
    if (inputs != KernelInputs::Expression) {
        parameters.expression = reference.expression;
        parameters.width = reference.width;
        parameters.elementBits = KernelParameters{}.elementBits;
        parameters.access = KernelParameters{}.access;
    }
    if (inputs == KernelInputs::None) {
        parameters.baseIndex = reference.baseIndex;
        parameters.stride = reference.stride;
    }
    if (inputs == KernelInputs::Expression) {
        // What the index does not read does not reach the program either.
        const IndexExpression::Parse parsed =
            IndexExpression::parse(parameters.expression, IndexExpression::maxCanonicalLength);
        if (parsed.expression) {
            const IndexExpression::Reads reads = parsed.expression->reads();
            parameters.baseIndex = reads.base ? parameters.baseIndex : reference.baseIndex;
            parameters.stride = reads.stride ? parameters.stride : reference.stride;
            parameters.width = reads.width ? parameters.width : reference.width;
        }
    }
    return parameters;
}

std::string elementFault(const KernelParameters& parameters) {
    const std::string fault = shapeFault(parameters.shape(0));
    if (!fault.empty()) {
        return fault;
    }
    if (parameters.elements() == 0) {
        return "a shared size of " + std::to_string(parameters.sharedSize) + " words holds no " +
               std::to_string(parameters.elementBits) + "-bit element";
    }
    return "";
}

bool isOwnReference(Kernel kernel, const KernelParameters& parameters) {
    return kernelInfo(kernel).reference == kernel &&
           programParameters(kernel, parameters) ==
               programParameters(kernel, referenceParameters(parameters));
}

} // namespace tessel
