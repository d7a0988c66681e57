#include "FuzzCheck.h"
#include "app/SweepOptions.h"

#include <cstdint>
#include <string>

// Whatever text is given for --base, --stride or --width, values that are accepted are at
// least one, run forward for a range or powers and in their order for a list, number exactly
// count(), and lie between lowest() and highest().
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const tessel::RangeParse parsed = tessel::parseRange(text);
    FUZZ_CHECK(parsed.range.has_value() == parsed.error.empty());
    if (!parsed.range) {
        return 0;
    }
    const tessel::IntRange& r = *parsed.range;
    FUZZ_CHECK(r.count() >= 1);
    if (r.listed.empty()) {
        FUZZ_CHECK(r.step > 0 && r.first <= r.last);
        FUZZ_CHECK(r.factor == 1 || (r.factor >= 2 && r.first > 0));
    }
    // Listing is bounded by the sweep's combination limit; only ranges below it are listed.
    if (r.count() <= tessel::maxCombinations) {
        const auto values = r.values();
        FUZZ_CHECK(static_cast<std::int64_t>(values.size()) == r.count());
        if (r.listed.empty()) {
            FUZZ_CHECK(values.front() == r.first && values.back() <= r.last);
            for (std::size_t i = 1; i < values.size(); ++i) {
                FUZZ_CHECK(values[i] > values[i - 1]);
            }
        }
        for (const std::int32_t v : values) {
            FUZZ_CHECK(v >= r.lowest() && v <= r.highest());
        }
    }
    return 0;
}
