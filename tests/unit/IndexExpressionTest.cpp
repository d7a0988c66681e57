#include "experiments/IndexExpression.h"

#include <gtest/gtest.h>

#include <string>

namespace tessel {
namespace {

std::uint32_t valueOf(const std::string& text, const IndexNames& names) {
    const IndexExpression::Parse parsed = IndexExpression::parse(text);
    EXPECT_TRUE(parsed.expression.has_value()) << text << ": " << parsed.error;
    if (!parsed.expression) {
        return 0;
    }
    const IndexExpression::Value v = parsed.expression->evaluate(names);
    EXPECT_EQ(v.fault, IndexFault::None) << text;
    return v.value;
}

struct ValueCase {
    std::string text;
    IndexNames names;
    std::uint32_t value;
    std::string canonical;
};

class IndexExpressionValue : public ::testing::TestWithParam<ValueCase> {};

// Values with the semantics of 32-bit unsigned GLSL: C's precedence and left associativity,
// every operation wrapping modulo 2^32; the canonical text is fully parenthesised with unsigned
// literals and means the same.
TEST_P(IndexExpressionValue, EvaluatesAsUnsigned32BitArithmetic) {
    const ValueCase& c = GetParam();
    EXPECT_EQ(valueOf(c.text, c.names), c.value) << c.text;
    const IndexExpression::Parse parsed = IndexExpression::parse(c.text);
    ASSERT_TRUE(parsed.expression);
    EXPECT_EQ(parsed.expression->canonical(), c.canonical);
    EXPECT_EQ(valueOf(c.canonical, c.names), c.value) << c.canonical;
}

INSTANTIATE_TEST_SUITE_P(
    Table, IndexExpressionValue,
    ::testing::Values(
        // A 32 x 32 tile: lane 37 is x 5, y 1.
        ValueCase{"y * 32 + x", {37, 0, 1, 32}, 37, "((y * 32u) + x)"},
        ValueCase{"x * 32 + y", {37, 0, 1, 32}, 161, "((x * 32u) + y)"},
        ValueCase{"x * 33 + y", {37, 0, 1, 32}, 166, "((x * 33u) + y)"},
        ValueCase{"x * 32 + (y ^ x)", {37, 0, 1, 32}, 164, "((x * 32u) + (y ^ x))"},
        ValueCase{"2 * tid", {7, 0, 1, 32}, 14, "(2u * tid)"},
        ValueCase{"base", {7, 99, 1, 32}, 99, "base"},
        ValueCase{"base + stride * tid", {3, 5, 7, 32}, 26, "(base + (stride * tid))"},
        // Widths of 1, 8 and 48.
        ValueCase{"x + 100 * y", {13, 0, 0, 1}, 1300, "(x + (100u * y))"},
        ValueCase{"x + 100 * y", {13, 0, 0, 8}, 105, "(x + (100u * y))"},
        ValueCase{"x + 100 * y + width", {50, 0, 0, 48}, 150, "((x + (100u * y)) + width)"},
        // Precedence, loosest to tightest: | ^ & shifts + - * / %, unary.
        ValueCase{"1 | 2 ^ 3 & 6", {}, 1, "(1u | (2u ^ (3u & 6u)))"},
        ValueCase{"1 << 2 + 1", {}, 8, "(1u << (2u + 1u))"},
        ValueCase{"20 - 6 - 4", {}, 10, "((20u - 6u) - 4u)"},
        // A lone zero, with or without its suffix, and hexadecimal zeros stay numbers.
        ValueCase{"0 + 0u + 0x010", {}, 16, "((0u + 0u) + 16u)"},
        ValueCase{"100 / 10 / 5 % 3", {}, 2, "(((100u / 10u) / 5u) % 3u)"},
        ValueCase{"-1", {}, 4294967295u, "(-1u)"}, ValueCase{"~0 >> 28", {}, 15, "((~0u) >> 28u)"},
        ValueCase{"- -5", {}, 5, "(-(-5u))"},
        // Wrap-around, large literals and negative intermediate results.
        ValueCase{"0xFFFFFFFF + 2", {}, 1, "(4294967295u + 2u)"},
        ValueCase{"4294967295 * 4294967295", {}, 1, "(4294967295u * 4294967295u)"},
        ValueCase{"(tid - 5) / 2", {3, 0, 0, 32}, 2147483647u, "((tid - 5u) / 2u)"},
        ValueCase{"0x80000000 << 1", {}, 0, "(2147483648u << 1u)"},
        ValueCase{"7 + 0x0a", {}, 17, "(7u + 10u)"},
        ValueCase{"  ( ( tid ) )  ", {4, 0, 0, 32}, 4, "tid"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

struct ErrorCase {
    std::string text;
    std::string error;
};

class IndexExpressionError : public ::testing::TestWithParam<ErrorCase> {};

// Text that is no expression is refused with a message that names the column.
TEST_P(IndexExpressionError, NamesTheColumn) {
    const IndexExpression::Parse parsed = IndexExpression::parse(GetParam().text);
    EXPECT_FALSE(parsed.expression.has_value());
    EXPECT_EQ(parsed.error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, IndexExpressionError,
    ::testing::Values(ErrorCase{"tid * tidx", "column 7: unknown name 'tidx'"},
                      ErrorCase{"tid +", "column 6: an operand is missing at the end"},
                      ErrorCase{"", "column 1: an operand is missing at the end"},
                      ErrorCase{"* 2", "column 1: an operand is missing before '*'"},
                      ErrorCase{"(tid + 1", "column 1: the '(' here is never closed"},
                      ErrorCase{"tid + 1)", "column 8: ')' without its '('"},
                      ErrorCase{"tid 2", "column 5: an operator is missing before '2'"},
                      ErrorCase{"tid < 2", "column 5: unknown operator '<'"},
                      ErrorCase{"4294967296", "column 1: the number is larger than 4294967295"},
                      ErrorCase{"0x100000000", "column 1: the number is larger than 4294967295"},
                      ErrorCase{"12ab", "column 3: 'a' in a number"},
                      ErrorCase{"0x", "column 1: a hexadecimal number without digits"},
                      ErrorCase{std::string(257, '1'),
                                "column 257: the expression is longer than 256 characters"},
                      ErrorCase{"12u3", "column 3: 'u' in a number"},
                      // Octal in C and GLSL: refused, never read as ten.
                      ErrorCase{"tid + 010", "column 7: '010' starts with 0, which C and GLSL "
                                             "read as octal; write it without the leading zero"},
                      ErrorCase{"00", "column 1: '00' starts with 0, which C and GLSL read as "
                                      "octal; write it without the leading zero"},
                      // A whole character, and no raw control byte, in the message.
                      ErrorCase{"x \xc3\x97 y", "column 3: unknown operator '\xc3\x97'"},
                      ErrorCase{"\xc3\x97 y", "column 1: an operand is missing before '\xc3\x97'"},
                      ErrorCase{"tid \x1b[2J", "column 5: unknown operator '\\x1b'"},
                      ErrorCase{"x \xc3", "column 3: unknown operator '\\xc3'"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// Division or remainder by zero and shifts of 32 or more are undefined in GLSL: the first lane
// of the work group that meets one is named.
TEST(IndexExpression, NamesTheFirstLaneWithoutAValue) {
    const auto fault = [](const std::string& text, std::uint32_t lanes) {
        return IndexExpression::parse(text).expression->firstLaneFault(lanes, 0, 1, 32);
    };
    EXPECT_EQ(fault("tid / 0", 64), "thread 0 divides by zero");
    EXPECT_EQ(fault("tid % (tid - 3)", 64), "thread 3 divides by zero");
    EXPECT_EQ(fault("1 << (tid + 30)", 64), "thread 2 shifts by 32 or more");
    EXPECT_EQ(fault("1 << (tid + 30)", 2), "");
    EXPECT_EQ(fault("x * 33 + y", 1024), "");
    EXPECT_EQ(IndexExpression::parse("x").expression->firstLaneFault(4, 0, 1, 0),
              "thread 0 divides by zero");
    // The length limit is inclusive.
    EXPECT_TRUE(IndexExpression::parse(std::string(255, ' ') + "1").expression.has_value());
}

// The canonical text of the longest typed text is far longer than 256 characters, and the
// program's own re-parses (the builder's, the model's) still take it and mean the same.
TEST(IndexExpression, CanonicalTextOfALongTypedTextParsesAgain) {
    std::string typed = "tid";
    while (typed.size() + 2 <= IndexExpression::maxLength) {
        typed += "+1";
    }
    const auto parsed = IndexExpression::parse(typed);
    ASSERT_TRUE(parsed.expression) << parsed.error;
    const std::string canonical = parsed.expression->canonical();
    EXPECT_GT(canonical.size(), 3 * IndexExpression::maxLength);
    EXPECT_EQ(IndexExpression::canonicalOf(typed), canonical);
    EXPECT_EQ(IndexExpression::canonicalOf(canonical), canonical);
    const auto again = IndexExpression::parse(canonical, IndexExpression::maxCanonicalLength);
    ASSERT_TRUE(again.expression) << again.error;
    EXPECT_EQ(again.expression->evaluate({5, 0, 1, 32}).value, 5u + (typed.size() - 3) / 2);
    // Typed text is held to its own limit.
    EXPECT_FALSE(IndexExpression::parse(canonical).expression);
}

} // namespace
} // namespace tessel
