#include "FuzzCheck.h"
#include "experiments/KernelSet.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace {

void checkSize(const std::string& text, std::int64_t limit) {
    FUZZ_CHECK(!text.empty());
    FUZZ_CHECK(std::all_of(text.begin(), text.end(),
                           [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }));
    const std::int64_t value = tessel::decimalValue(text);
    FUZZ_CHECK(value >= 1 && value <= limit);
    FUZZ_CHECK(tessel::compiledSizeText(text) == std::to_string(value));
}

} // namespace

// Whatever is confirmed in the size fields becomes two texts safe to compile and to divide by.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    tessel::KernelSet::setSharedMemorySize(provider.ConsumeRandomLengthString(16));
    tessel::KernelSet::setLocalSize(provider.ConsumeRemainingBytesAsString());
    tessel::KernelSet::validateSizes();
    checkSize(tessel::KernelSet::sharedMemorySize(), 4096);
    checkSize(tessel::KernelSet::localSize(), 1024);
    const std::int32_t groups = tessel::KernelSet::workGroupCount();
    FUZZ_CHECK(groups >= 0 && groups <= 4096);
    return 0;
}
