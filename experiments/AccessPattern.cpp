#include "experiments/AccessPattern.h"

#include "experiments/KernelSet.h"
#include "gui/NodeGraph.h"

namespace tessel {

bool& AccessPattern::broadcast() {
    static bool flag = false;
    return flag;
}

bool& AccessPattern::linear() {
    static bool flag = false;
    return flag;
}

bool& AccessPattern::consecutive() {
    static bool flag = false;
    return flag;
}

int AccessPattern::generalizedBank(std::int32_t thread, std::int32_t stride,
                                   std::int32_t baseIndex) {
    const std::uint32_t element =
        static_cast<std::uint32_t>(thread) * static_cast<std::uint32_t>(stride) +
        static_cast<std::uint32_t>(baseIndex);
    return static_cast<int>(element & 15u);
}

int AccessPattern::bankOfThread(std::int32_t thread) {
    if (broadcast()) {
        return 0;
    }
    if (linear() || consecutive()) {
        return thread;
    }
    return generalizedBank(thread, KernelSet::stride(), KernelSet::baseIndex());
}

void AccessPattern::relink() {
    auto& banks = bankNodes();
    for (GraphNode& bank : banks) {
        bank.clearLinks();
    }
    auto& meshes = edges();
    for (GraphNode& thread : threadNodes()) {
        thread.clearLinks();
        const std::int32_t i = thread.index();
        GraphNode& bank = banks[static_cast<std::size_t>(bankOfThread(i))];
        thread.link(bank);
        bank.link(thread);
        meshes[static_cast<std::size_t>(i)].setTarget(bank);
    }
}

Rgba AccessPattern::paletteValue(float f) {
    const auto n = static_cast<float>(heatPalette.size() - 1);
    const float t = n * f;
    const auto k = static_cast<std::size_t>(t);
    const float w = t - static_cast<float>(k);
    const Rgba& lo = heatPalette[k];
    const Rgba& hi = heatPalette[k + 1];
    return {(1.0f - w) * lo.r + w * hi.r, (1.0f - w) * lo.g + w * hi.g,
            (1.0f - w) * lo.b + w * hi.b, (1.0f - w) * lo.a + w * hi.a};
}

void AccessPattern::colorBanks() {
    auto& banks = bankNodes();
    for (GraphNode& bank : banks) {
        float f = static_cast<float>(bank.linkCount()) * 0.0625f;
        if (f >= 1.0f) {
            f = 0.99f;
        }
        bank.setColor(paletteValue(f));
    }
    if (broadcast()) {
        banks[0].setColor(paletteValue(0.0625f));
    } else if (linear()) {
        for (GraphNode& bank : banks) {
            bank.setColor(paletteValue(0.0625f));
        }
    } else if (consecutive()) {
        for (GraphNode& bank : banks) {
            bank.setColor(paletteValue(0.125f));
        }
    }
}

void AccessPattern::update(RunStatistics& statistics, const SizeSource& size) {
    statistics.reset();
    relink();
    colorBanks();
    updateEdges(size);
}

} // namespace tessel
