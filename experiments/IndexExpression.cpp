#include "experiments/IndexExpression.h"

#include "platform/PrintableText.h"

#include <array>
#include <cctype>
#include <stdexcept>

namespace tessel {
namespace {

constexpr std::array<const char*, 6> nameTexts{"tid", "x", "y", "base", "stride", "width"};
enum NameIndex : std::uint32_t { Tid, X, Y, Base, Stride, Width };

// An error at a column, counted from 1.
struct ParseError : std::runtime_error {
    ParseError(std::size_t at, const std::string& what)
        : std::runtime_error("column " + std::to_string(at + 1) + ": " + what) {}
};

// Binary operators by binding, loosest first, as in C.
const std::array<std::vector<std::string>, 6>& levels() {
    static const std::array<std::vector<std::string>, 6> table{{
        {"|"},
        {"^"},
        {"&"},
        {"<<", ">>"},
        {"+", "-"},
        {"*", "/", "%"},
    }};
    return table;
}

// One character stands for each operator in the tree.
char opCode(const std::string& op) {
    return op == "<<" ? 'l' : op == ">>" ? 'r' : op[0];
}

std::string opText(char code) {
    return code == 'l' ? "<<" : code == 'r' ? ">>" : std::string(1, code);
}

} // namespace

class IndexExpression::Parser {
public:
    Parser(const std::string& text, IndexExpression& out) : text(text), out(out) {}

    std::size_t parseAll() {
        const std::size_t node = binary(0);
        skipSpaces();
        if (at < text.size()) {
            const char c = text[at];
            if (c == ')') {
                throw ParseError(at, "')' without its '('");
            }
            // A whole character, shown so that no control byte reaches the console.
            const std::string shown = printable(text.substr(at, utf8Length(text, at)));
            if (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '(') {
                throw ParseError(at, "an operator is missing before '" + shown + "'");
            }
            throw ParseError(at, "unknown operator '" + shown + "'");
        }
        return node;
    }

private:
    void skipSpaces() {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])) != 0) {
            ++at;
        }
    }

    bool takes(const std::string& op) {
        skipSpaces();
        if (text.compare(at, op.size(), op) != 0) {
            return false;
        }
        at += op.size();
        return true;
    }

    std::size_t add(Node node) {
        out.nodes.push_back(node);
        return out.nodes.size() - 1;
    }

    std::size_t binary(std::size_t level) {
        if (level == levels().size()) {
            return unary();
        }
        std::size_t left = binary(level + 1);
        for (;;) {
            bool matched = false;
            for (const std::string& op : levels()[level]) {
                if (takes(op)) {
                    const std::size_t right = binary(level + 1);
                    Node node;
                    node.kind = Kind::Binary;
                    node.op = opCode(op);
                    node.left = left;
                    node.right = right;
                    left = add(node);
                    matched = true;
                    break;
                }
            }
            if (!matched) {
                return left;
            }
        }
    }

    std::size_t unary() {
        skipSpaces();
        if (takes("-") || takes("~")) {
            const char op = text[at - 1];
            const std::size_t operand = unary();
            Node node;
            node.kind = op == '-' ? Kind::Negate : Kind::Complement;
            node.left = operand;
            return add(node);
        }
        return primary();
    }

    std::size_t primary() {
        skipSpaces();
        if (at >= text.size()) {
            throw ParseError(at, "an operand is missing at the end");
        }
        const char c = text[at];
        if (c == '(') {
            const std::size_t open = at;
            ++at;
            const std::size_t inner = binary(0);
            skipSpaces();
            if (at >= text.size() || text[at] != ')') {
                throw ParseError(at < text.size() ? at : open,
                                 at < text.size() ? "')' expected"
                                                  : "the '(' here is never closed");
            }
            ++at;
            return inner;
        }
        if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
            return literal();
        }
        if (std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_') {
            return name();
        }
        throw ParseError(at, "an operand is missing before '" +
                                 printable(text.substr(at, utf8Length(text, at))) + "'");
    }

    std::size_t literal() {
        const std::size_t start = at;
        std::uint64_t value = 0;
        const bool hex = text.compare(at, 2, "0x") == 0 || text.compare(at, 2, "0X") == 0;
        if (hex) {
            at += 2;
        }
        const std::size_t digits = at;
        // C and GLSL read 010 as octal 8: refused rather than read otherwise than the GPU would.
        if (!hex && text[at] == '0' && at + 1 < text.size() &&
            std::isdigit(static_cast<unsigned char>(text[at + 1])) != 0) {
            std::size_t end = at;
            while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])) != 0) {
                ++end;
            }
            throw ParseError(start, "'" + text.substr(at, end - at) +
                                        "' starts with 0, which C and GLSL read as octal; "
                                        "write it without the leading zero");
        }
        while (at < text.size() && std::isalnum(static_cast<unsigned char>(text[at])) != 0) {
            const char d = static_cast<char>(std::tolower(static_cast<unsigned char>(text[at])));
            // GLSL's unsigned suffix, as the canonical text writes it, ends a number.
            if (d == 'u' && at > digits &&
                (at + 1 == text.size() ||
                 std::isalnum(static_cast<unsigned char>(text[at + 1])) == 0)) {
                ++at;
                break;
            }
            const bool decimalDigit = d >= '0' && d <= '9';
            const bool hexDigit = decimalDigit || (d >= 'a' && d <= 'f');
            if (!(hex ? hexDigit : decimalDigit)) {
                throw ParseError(at, "'" + printable(text.substr(at, utf8Length(text, at))) +
                                         "' in a number");
            }
            value = value * (hex ? 16u : 10u) +
                    static_cast<std::uint64_t>(decimalDigit ? d - '0' : d - 'a' + 10);
            if (value > 0xffffffffu) {
                throw ParseError(start, "the number is larger than 4294967295");
            }
            ++at;
        }
        if (at == digits) {
            throw ParseError(start, "a hexadecimal number without digits");
        }
        Node node;
        node.kind = Kind::Literal;
        node.value = static_cast<std::uint32_t>(value);
        return add(node);
    }

    std::size_t name() {
        const std::size_t start = at;
        while (at < text.size() &&
               (std::isalnum(static_cast<unsigned char>(text[at])) != 0 || text[at] == '_')) {
            ++at;
        }
        const std::string word = text.substr(start, at - start);
        for (std::uint32_t i = 0; i < nameTexts.size(); ++i) {
            if (word == nameTexts[i]) {
                Node node;
                node.kind = Kind::Name;
                node.value = i;
                return add(node);
            }
        }
        throw ParseError(start, "unknown name '" + word + "'");
    }

    const std::string& text;
    IndexExpression& out;
    std::size_t at = 0;
};

IndexExpression::Parse IndexExpression::parse(const std::string& text, std::size_t limit) {
    Parse result;
    if (text.size() > limit) {
        result.error = "column " + std::to_string(limit + 1) + ": the expression is longer than " +
                       std::to_string(limit) + " characters";
        return result;
    }
    IndexExpression expression;
    try {
        Parser parser(text, expression);
        expression.root = parser.parseAll();
    } catch (const ParseError& e) {
        result.error = e.what();
        return result;
    }
    result.expression = std::move(expression);
    return result;
}

IndexExpression::Value IndexExpression::evaluate(const IndexNames& names) const {
    return evaluateNode(root, names);
}

IndexExpression::Value IndexExpression::evaluateNode(std::size_t index,
                                                     const IndexNames& names) const {
    const Node& node = nodes[index];
    switch (node.kind) {
    case Kind::Literal:
        return {node.value, IndexFault::None};
    case Kind::Name:
        switch (node.value) {
        case Tid:
            return {names.tid, IndexFault::None};
        case X:
        case Y:
            // x and y are tid % width and tid / width: a width of 0 divides by zero.
            if (names.width == 0) {
                return {0, IndexFault::DividesByZero};
            }
            return {node.value == X ? names.tid % names.width : names.tid / names.width,
                    IndexFault::None};
        case Base:
            return {names.base, IndexFault::None};
        case Stride:
            return {names.stride, IndexFault::None};
        default:
            return {names.width, IndexFault::None};
        }
    case Kind::Negate:
    case Kind::Complement: {
        const Value operand = evaluateNode(node.left, names);
        if (operand.fault != IndexFault::None) {
            return operand;
        }
        return {node.kind == Kind::Negate ? 0u - operand.value : ~operand.value, IndexFault::None};
    }
    case Kind::Binary:
        break;
    }
    const Value a = evaluateNode(node.left, names);
    if (a.fault != IndexFault::None) {
        return a;
    }
    const Value b = evaluateNode(node.right, names);
    if (b.fault != IndexFault::None) {
        return b;
    }
    const std::uint32_t l = a.value;
    const std::uint32_t r = b.value;
    switch (node.op) {
    case '*':
        // Promoted to 64 bits and cut back: uint32 multiplication wraps modulo 2^32.
        return {static_cast<std::uint32_t>(static_cast<std::uint64_t>(l) * r), IndexFault::None};
    case '/':
    case '%':
        if (r == 0) {
            return {0, IndexFault::DividesByZero};
        }
        return {node.op == '/' ? l / r : l % r, IndexFault::None};
    case '+':
        return {l + r, IndexFault::None};
    case '-':
        return {l - r, IndexFault::None};
    case 'l':
    case 'r':
        if (r >= 32) {
            return {0, IndexFault::ShiftsTooFar};
        }
        return {node.op == 'l' ? l << r : l >> r, IndexFault::None};
    case '&':
        return {l & r, IndexFault::None};
    case '^':
        return {l ^ r, IndexFault::None};
    default:
        return {l | r, IndexFault::None};
    }
}

std::string IndexExpression::firstLaneFault(std::uint32_t lanes, std::uint32_t base,
                                            std::uint32_t stride, std::uint32_t width) const {
    for (std::uint32_t tid = 0; tid < lanes; ++tid) {
        const Value v = evaluate({tid, base, stride, width});
        if (v.fault == IndexFault::DividesByZero) {
            return "thread " + std::to_string(tid) + " divides by zero";
        }
        if (v.fault == IndexFault::ShiftsTooFar) {
            return "thread " + std::to_string(tid) + " shifts by 32 or more";
        }
    }
    return "";
}

std::string IndexExpression::canonicalOf(const std::string& text) {
    const Parse parsed = parse(text, maxCanonicalLength);
    if (!parsed.expression) {
        throw std::invalid_argument("the index expression '" + text +
                                    "' does not parse: " + parsed.error);
    }
    return parsed.expression->canonical();
}

IndexExpression::Reads IndexExpression::reads() const {
    Reads r;
    for (const Node& node : nodes) {
        if (node.kind != Kind::Name) {
            continue;
        }
        r.base = r.base || node.value == Base;
        r.stride = r.stride || node.value == Stride;
        r.width = r.width || node.value == Width || node.value == X || node.value == Y;
    }
    return r;
}

std::string IndexExpression::canonical() const {
    return canonicalNode(root);
}

std::string IndexExpression::canonicalNode(std::size_t index) const {
    const Node& node = nodes[index];
    switch (node.kind) {
    case Kind::Literal:
        return std::to_string(node.value) + "u";
    case Kind::Name:
        return nameTexts[node.value];
    case Kind::Negate:
        return "(-" + canonicalNode(node.left) + ")";
    case Kind::Complement:
        return "(~" + canonicalNode(node.left) + ")";
    case Kind::Binary:
        break;
    }
    return "(" + canonicalNode(node.left) + " " + opText(node.op) + " " +
           canonicalNode(node.right) + ")";
}

} // namespace tessel
