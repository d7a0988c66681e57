#pragma once

#include "experiments/KernelBuilder.h"
#include "experiments/KernelTable.h"

#include <array>
#include <map>
#include <memory>
#include <optional>

namespace tessel {

// The compute programs that can be timed, one per kernel of the table, and their conflict-free
// references, built with the parameters of the last rebuild.
class KernelSet {
public:
    explicit KernelSet(const KernelBuilder& builder) : builder(builder) {}

    // Builds every kernel anew with the parameters, in one batch. The references do not depend
    // on the base index or the stride: they are built anew only when a size changed, in the same
    // batch. At base 0 and stride 1 a kernel that is its own reference serves as it and is not
    // built twice.
    void rebuild(const KernelParameters& parameters);
    // Valid after the first rebuild.
    ShaderProgram& program(Kernel kernel);
    ShaderProgram& reference(Kernel kernel);
    bool built() const { return builtWith.has_value(); }
    const std::optional<KernelParameters>& parameters() const { return builtWith; }

private:
    const KernelBuilder& builder;
    // Shared: a kernel may also be the reference.
    std::array<std::shared_ptr<ShaderProgram>, kernelTable.size()> programs;
    std::map<Kernel, std::shared_ptr<ShaderProgram>> references;
    std::optional<KernelParameters> builtWith;
    std::optional<KernelParameters> referencesBuiltWith;
};

} // namespace tessel
