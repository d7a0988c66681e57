#include "FuzzCheck.h"
#include "app/SweepOptions.h"

#include <cstdint>
#include <string>

// Whatever text is given for --base or --stride, a range that is accepted holds at least one
// value, steps forward, and lists exactly count() values between its ends.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const tessel::RangeParse parsed = tessel::parseRange(text);
    FUZZ_CHECK(parsed.range.has_value() == parsed.error.empty());
    if (!parsed.range) {
        return 0;
    }
    const tessel::IntRange& r = *parsed.range;
    FUZZ_CHECK(r.step > 0 && r.first <= r.last);
    // Listing is bounded by the sweep's combination limit; only ranges below it are listed.
    if (r.count() <= tessel::maxCombinations) {
        const auto values = r.values();
        FUZZ_CHECK(static_cast<std::int64_t>(values.size()) == r.count());
        FUZZ_CHECK(values.front() == r.first && values.back() <= r.last);
    }
    return 0;
}
