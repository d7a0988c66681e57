#include "FuzzCheck.h"
#include "experiments/Choices.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace {

void checkSize(const tessel::SizeChoice& size, std::int64_t limit) {
    const std::string& text = size.text;
    FUZZ_CHECK(!text.empty());
    FUZZ_CHECK(std::all_of(text.begin(), text.end(),
                           [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }));
    const std::int64_t value = tessel::decimalValue(text);
    FUZZ_CHECK(value >= 1 && value <= limit);
    FUZZ_CHECK(static_cast<std::int64_t>(size.value) == value);
    // Validation leaves its own result as it is.
    FUZZ_CHECK(tessel::validatedSize(text, limit) == size);
}

} // namespace

// Whatever is confirmed in the size fields becomes two sizes safe to compile and to divide by.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    tessel::Choices choices;
    choices.sharedSize =
        tessel::validatedSize(provider.ConsumeRandomLengthString(16), tessel::maxSharedSize);
    choices.localSize =
        tessel::validatedSize(provider.ConsumeRemainingBytesAsString(), tessel::maxLocalSize);
    checkSize(choices.sharedSize, tessel::maxSharedSize);
    checkSize(choices.localSize, tessel::maxLocalSize);
    const std::uint32_t groups = choices.workGroups();
    FUZZ_CHECK(groups <= 4096);
    return 0;
}
