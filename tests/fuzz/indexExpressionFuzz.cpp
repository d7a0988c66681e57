#include "FuzzCheck.h"
#include "experiments/IndexExpression.h"

#include <cstdint>
#include <string>

// Whatever text is typed, the parser answers with an expression or one line naming a column;
// an expression evaluates for any lane without undefined behaviour, and its canonical text parses
// to the same values.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const tessel::IndexExpression::Parse parsed = tessel::IndexExpression::parse(text);
    FUZZ_CHECK(parsed.expression.has_value() == parsed.error.empty());
    if (!parsed.expression) {
        FUZZ_CHECK(parsed.error.rfind("column ", 0) == 0);
        FUZZ_CHECK(parsed.error.find('\n') == std::string::npos);
        return 0;
    }
    // The canonical text may grow past the typed limit, never past the program's own.
    const std::string canonical = parsed.expression->canonical();
    FUZZ_CHECK(canonical.size() <= tessel::IndexExpression::maxCanonicalLength);
    const tessel::IndexExpression::Parse again =
        tessel::IndexExpression::parse(canonical, tessel::IndexExpression::maxCanonicalLength);
    FUZZ_CHECK(again.expression.has_value());
    FUZZ_CHECK(tessel::IndexExpression::canonicalOf(canonical) == canonical);
    for (const tessel::IndexNames names :
         {tessel::IndexNames{0, 0, 1, 32}, tessel::IndexNames{37, 4294967295u, 33, 8},
          tessel::IndexNames{1023, 7, 0, 0}, tessel::IndexNames{5, 2147483648u, 65535, 48}}) {
        const auto a = parsed.expression->evaluate(names);
        const auto b = again.expression->evaluate(names);
        FUZZ_CHECK(a.fault == b.fault);
        FUZZ_CHECK(a.fault != tessel::IndexFault::None || a.value == b.value);
    }
    parsed.expression->firstLaneFault(64, 3, 5, 32);
    return 0;
}
