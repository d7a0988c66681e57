#pragma once

#include "experiments/ProgramCache.h"

#include <optional>
#include <vector>

namespace tessel {

// The timed compute programs at the parameters of the last rebuild, and their conflict-free
// references, taken from the program cache: a change rebuilds only the programs it reaches.
class KernelSet {
public:
    explicit KernelSet(ProgramCache& cache) : cache(cache) {}

    // Builds, in one batch, the kernels given and their references for the parameters, where the
    // cache does not hold them already (a change of base or stride leaves the reductions and the
    // references as they are).
    void rebuild(const KernelParameters& parameters, const std::vector<Kernel>& kernels);
    // Every kernel of the table.
    void rebuild(const KernelParameters& parameters);
    // Valid after the first rebuild; a kernel the rebuild left out is built now.
    ShaderProgram& program(Kernel kernel) { return *sharedProgram(kernel); }
    ShaderProgram& reference(Kernel kernel) { return *sharedReference(kernel); }
    // The same, shared with a holder that may outlive the set's next rebuild.
    std::shared_ptr<ShaderProgram> sharedProgram(Kernel kernel);
    std::shared_ptr<ShaderProgram> sharedReference(Kernel kernel);
    bool built() const { return builtWith.has_value(); }
    const std::optional<KernelParameters>& parameters() const { return builtWith; }

private:
    std::shared_ptr<ShaderProgram> held(const ProgramRequest& request);
    // The parameters of the last rebuild; throws before the first.
    const KernelParameters& current() const;

    ProgramCache& cache;
    std::optional<KernelParameters> builtWith;
    // What program() and reference() handed out: kept alive while the set is at these
    // parameters, whatever the cache forgets.
    std::vector<std::shared_ptr<ShaderProgram>> inUse;
};

// The kernels of one experiment, in the table's order.
std::vector<Kernel> kernelsOf(Experiment experiment);

} // namespace tessel
