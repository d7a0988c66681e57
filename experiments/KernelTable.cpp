#include "experiments/KernelTable.h"

namespace tessel {
namespace {

constexpr bool inSlotOrder() {
    for (std::size_t i = 0; i < kernelTable.size(); ++i) {
        if (static_cast<std::size_t>(kernelTable[i].kernel) != i) {
            return false;
        }
    }
    return true;
}
// A kernel's slot is its place in the table.
static_assert(inSlotOrder(), "the kernel table is out of slot order");

} // namespace

const KernelInfo& kernelInfo(Kernel kernel) {
    return kernelTable.at(static_cast<std::size_t>(kernel));
}

std::optional<Kernel> kernelOfSlot(std::int64_t slot) {
    for (const KernelInfo& info : kernelTable) {
        if (static_cast<std::int64_t>(info.kernel) == slot) {
            return info.kernel;
        }
    }
    return std::nullopt;
}

std::int32_t slotOf(Kernel kernel) {
    return static_cast<std::int32_t>(kernel);
}

std::optional<Kernel> kernelNamed(const std::string& name) {
    for (const KernelInfo& info : kernelTable) {
        if (name == info.name) {
            return info.kernel;
        }
    }
    return std::nullopt;
}

std::vector<std::string> kernelFileNames() {
    std::vector<std::string> names;
    for (const KernelInfo& info : kernelTable) {
        names.emplace_back(info.file);
    }
    return names;
}

} // namespace tessel
