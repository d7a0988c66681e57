#include "experiments/RecordLayout.h"

#include <algorithm>

namespace tessel {

std::string RecordLayout::glsl() const {
    const std::string l = std::to_string(lanes) + "u";
    const std::string c = std::to_string(capacity) + "u";
    // counterAt(lane) = lane; recordAt(lane, n) = lanes + lane * capacity + n.
    return "layout(std430, binding = " + std::to_string(binding) +
           ") buffer Recorded {\n"
           "    uint recorded[];\n"
           "};\n"
           "uint recordedLoads = 0u;\n"
           "uint record(uint index, bool when) {\n"
           "    const uint lane = gl_LocalInvocationID.x;\n"
           "    if (when && gl_WorkGroupID.x == 0u && lane < " +
           l +
           ") {\n"
           "        if (recordedLoads < " +
           c +
           ") {\n"
           "            recorded[" +
           l + " + lane * " + c +
           " + recordedLoads] = index;\n"
           "        }\n"
           "        recordedLoads += 1u;\n"
           "        recorded[lane] = recordedLoads;\n"
           "    }\n"
           "    return index;\n"
           "}\n";
}

std::vector<std::vector<std::uint32_t>> readRecords(const std::vector<std::uint32_t>& buffer,
                                                    const RecordLayout& layout, int lanes) {
    const auto count =
        static_cast<std::uint32_t>(std::clamp(lanes, 0, static_cast<int>(layout.lanes)));
    std::vector<std::vector<std::uint32_t>> records(count);
    for (std::uint32_t lane = 0; lane < count; ++lane) {
        if (layout.counterAt(lane) >= buffer.size()) {
            break;
        }
        const std::uint32_t tried = buffer[layout.counterAt(lane)];
        const std::uint32_t held = std::min(tried, layout.capacity);
        for (std::uint32_t n = 0; n < held && layout.recordAt(lane, n) < buffer.size(); ++n) {
            records[lane].push_back(buffer[layout.recordAt(lane, n)]);
        }
        if (tried > layout.capacity) {
            records[lane].push_back(overflowWord);
        }
    }
    return records;
}

} // namespace tessel
