#include "GlEnvironment.h"

#include "inspect/Inspection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

// Random compute shaders, inspected by the tool and evaluated lane by lane by a small model of
// the rules written here, apart from the analysis: the model knows the shader from the tree it was
// written from, not from its SPIR-V, and counts its own requests and passes.
namespace tessel {
namespace {

// A shared array the shaders use: how an element is read, written or updated, its std430 stride
// in words, and the parts the hardware moves of one element (first word, words), at most 128 bits
// each.
struct ArrayKind {
    const char* name;
    const char* declaration;
    std::uint32_t length;
    std::uint32_t stride;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> parts;
    const char* load;
    const char* store;
    // Empty where the element takes no atomic.
    const char* atomic;
};

const std::vector<ArrayKind>& arrays() {
    static const std::vector<ArrayKind> kinds = {
        {"sA", "shared float sA[256];", 256, 1, {{0, 1}}, "acc += sA[@];", "sA[@] = acc;", ""},
        {"sU",
         "shared uint sU[128];",
         128,
         1,
         {{0, 1}},
         "acc += float(sU[@]);",
         "sU[@] = uint(acc);",
         "acc += float(atomicAdd(sU[@], 1u));"},
        {"sV",
         "shared vec4 sV[64];",
         64,
         4,
         {{0, 4}},
         "acc += dot(sV[@], vec4(1.0));",
         "sV[@] = vec4(acc);",
         ""},
        {"sW",
         "shared vec3 sW[32];",
         32,
         4,
         {{0, 3}},
         "acc += dot(sW[@], vec3(1.0));",
         "sW[@] = vec3(acc);",
         ""},
        {"sM",
         "shared mat4 sM[16];",
         16,
         16,
         {{0, 4}, {4, 4}, {8, 4}, {12, 4}},
         "{ mat4 m = sM[@]; acc += m[1][2]; }",
         "sM[@] = mat4(acc);",
         ""},
        {"sP",
         "shared P sP[32];",
         32,
         8,
         {{0, 4}, {4, 1}},
         "{ P t = sP[@]; acc += t.b; }",
         "sP[@] = P(vec4(acc), acc);",
         ""},
    };
    return kinds;
}

// An index: (a·lane + b·lidx + c·n0 + d·n1 + e·p + k) mod m, or with data[...] in place of the
// lane's term, a value the run's buffer gives.
struct Index {
    std::uint32_t lane = 0, lidx = 0, n0 = 0, n1 = 0, p = 0, k = 0;
    bool data = false;
    std::uint32_t dataStep = 1;
};

struct Values {
    std::uint32_t lane = 0, lidx = 0, group = 0, n0 = 0, n1 = 0, p = 0;
};

enum class Kind { Load, Store, Atomic };

struct Statement {
    enum class Type { Access, Loop, If, Call } type = Type::Access;
    int line = 0;
    // Access: the array, what it does and where; Call: the helper and its argument (mod 64).
    std::size_t array = 0;
    Kind kind = Kind::Load;
    Index index;
    std::size_t helper = 0;
    // Loop: its variable (n0 or n1), trips, and one more for odd lanes where divergent; If: lanes
    // below `below`, or where (lane & 3) == `low` when below is 0.
    int variable = 0;
    std::uint32_t trips = 1;
    bool divergent = false;
    std::uint32_t below = 0;
    std::uint32_t low = 0;
    std::vector<Statement> body;
    // A static id of the access or call, unique in the program.
    int id = 0;
};

struct Function {
    std::string name;
    std::vector<Statement> body;
};

struct Program {
    std::array<std::uint32_t, 3> local{32, 1, 1};
    std::uint32_t groups = 1;
    // Helpers first (h0 … ), main last; a helper calls only those before it.
    std::vector<Function> functions;
    std::string source;
};

const std::vector<std::uint32_t>& bufferData() {
    static const std::vector<std::uint32_t> words = storageBufferWords((1u << 20) / 4, 1, 0);
    return words;
}

std::uint32_t valueOf(const Index& x, const Values& v, std::uint32_t modulo) {
    const std::uint32_t first =
        x.data ? bufferData()[(v.lane * x.dataStep + x.k + v.group * 64u) % 1024u]
               : x.lane * v.lane;
    return (first + x.lidx * v.lidx + x.n0 * v.n0 + x.n1 * v.n1 + x.p * v.p + x.k) % modulo;
}

std::string textOf(const Index& x, std::uint32_t modulo) {
    std::ostringstream t;
    t << "(";
    if (x.data) {
        t << "data[(lane * " << x.dataStep << "u + " << x.k
          << "u + gl_WorkGroupID.x * 64u) % 1024u]";
    } else {
        t << x.lane << "u * lane";
    }
    t << " + " << x.lidx << "u * lidx + " << x.n0 << "u * n0 + " << x.n1 << "u * n1 + " << x.p
      << "u * p + " << x.k << "u) % " << modulo << "u";
    return t.str();
}

class Generator {
public:
    explicit Generator(std::uint32_t seed) : random(seed) {}

    Program program() {
        Program p;
        static const std::array<std::uint32_t, 3> shapes[] = {{32, 1, 1}, {64, 1, 1}, {48, 1, 1},
                                                              {8, 8, 1},  {16, 2, 2}, {4, 4, 4}};
        p.local = shapes[pick(6)];
        p.groups = 1 + pick(3);
        const std::size_t helpers = pick(4);
        for (std::size_t h = 0; h < helpers; ++h) {
            p.functions.push_back({"h" + std::to_string(h), statements(1 + pick(3), 0, h, true)});
        }
        p.functions.push_back({"main", statements(2 + pick(4), 0, helpers, false)});
        write(p);
        return p;
    }

private:
    std::size_t pick(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    }
    std::uint32_t small(std::uint32_t n) { return static_cast<std::uint32_t>(pick(n)); }

    Index index(int loops, bool inHelper) {
        Index x;
        x.data = pick(5) == 0;
        static const std::uint32_t strides[] = {0, 1, 2, 3, 4, 8, 16, 32, 33};
        x.lane = strides[pick(9)];
        x.dataStep = 1 + small(3);
        x.lidx = pick(4) == 0 ? small(3) : 0;
        x.n0 = loops > 0 ? small(5) : 0;
        x.n1 = loops > 1 ? small(5) : 0;
        x.p = inHelper ? small(3) : 0;
        x.k = small(40);
        return x;
    }

    std::vector<Statement> statements(std::size_t count, int loops, std::size_t callable,
                                      bool inHelper) {
        std::vector<Statement> out;
        for (std::size_t s = 0; s < count; ++s) {
            Statement st;
            const std::size_t what = pick(10);
            if (what < 5 || (what >= 8 && callable == 0)) {
                st.type = Statement::Type::Access;
                st.array = pick(arrays().size());
                const ArrayKind& a = arrays()[st.array];
                const std::size_t kind = pick(a.atomic[0] != '\0' ? 3 : 2);
                st.kind = kind == 0 ? Kind::Load : kind == 1 ? Kind::Store : Kind::Atomic;
                st.index = index(loops, inHelper);
            } else if (what < 7 && loops < 2) {
                st.type = Statement::Type::Loop;
                st.variable = loops;
                st.trips = 1 + small(3);
                st.divergent = pick(3) == 0;
                st.body = statements(1 + pick(2), loops + 1, callable, inHelper);
            } else if (what < 8) {
                st.type = Statement::Type::If;
                st.below = pick(2) == 0 ? 8u * (1 + small(6)) : 0u;
                st.low = small(4);
                st.body = statements(1 + pick(2), loops, callable, inHelper);
            } else {
                st.type = Statement::Type::Call;
                st.helper = pick(callable);
                st.index = index(loops, inHelper);
            }
            st.id = nextId++;
            out.push_back(std::move(st));
        }
        return out;
    }

    void write(Program& p) {
        std::vector<std::string> lines;
        lines.push_back("#version 450");
        lines.push_back("layout(local_size_x = " + std::to_string(p.local[0]) +
                        ", local_size_y = " + std::to_string(p.local[1]) +
                        ", local_size_z = " + std::to_string(p.local[2]) + ") in;");
        lines.push_back("layout(std430, binding = 0) readonly buffer Data { uint data[]; };");
        lines.push_back("layout(std430, binding = 1) buffer Out { float outv[]; };");
        lines.push_back("struct P { vec4 a; float b; };");
        for (const ArrayKind& a : arrays()) {
            lines.push_back(a.declaration);
        }
        for (Function& f : p.functions) {
            const bool helper = f.name != "main";
            lines.push_back(helper ? "float " + f.name + "(uint p) {" : "void main() {");
            lines.push_back("    uint lane = gl_LocalInvocationIndex;");
            lines.push_back("    uint lidx = gl_LocalInvocationID.x;");
            lines.push_back("    uint n0 = 0u, n1 = 0u;");
            if (!helper) {
                lines.push_back("    uint p = 0u;");
            }
            lines.push_back("    float acc = 0.0;");
            writeBody(f.body, 1, lines);
            lines.push_back(helper ? "    return acc;"
                                   : "    outv[gl_WorkGroupID.x * 64u + lane] = acc;");
            lines.push_back("}");
        }
        for (const std::string& line : lines) {
            p.source += line + "\n";
        }
    }

    void writeBody(std::vector<Statement>& body, int depth, std::vector<std::string>& lines) {
        const std::string pad(4 * depth, ' ');
        for (Statement& st : body) {
            switch (st.type) {
            case Statement::Type::Access: {
                const ArrayKind& a = arrays()[st.array];
                std::string text = st.kind == Kind::Load    ? a.load
                                   : st.kind == Kind::Store ? a.store
                                                            : a.atomic;
                text.replace(text.find('@'), 1, textOf(st.index, a.length));
                lines.push_back(pad + text);
                st.line = static_cast<int>(lines.size());
                break;
            }
            case Statement::Type::Loop: {
                const std::string n = st.variable == 0 ? "n0" : "n1";
                lines.push_back(pad + "for (" + n + " = 0u; " + n + " < " +
                                std::to_string(st.trips) + "u" +
                                (st.divergent ? " + (lane & 1u)" : "") + "; ++" + n + ") {");
                writeBody(st.body, depth + 1, lines);
                lines.push_back(pad + "}");
                break;
            }
            case Statement::Type::If:
                lines.push_back(pad +
                                (st.below != 0
                                     ? "if (lane < " + std::to_string(st.below) + "u) {"
                                     : "if ((lane & 3u) == " + std::to_string(st.low) + "u) {"));
                writeBody(st.body, depth + 1, lines);
                lines.push_back(pad + "}");
                break;
            case Statement::Type::Call:
                lines.push_back(pad + "acc += h" + std::to_string(st.helper) + "(" +
                                textOf(st.index, 64) + ");");
                st.line = static_cast<int>(lines.size());
                break;
            }
        }
    }

    std::mt19937 random;
    int nextId = 0;
};

// A row as both sides give it: line, calls, requests, worst degree, passes.
using Row = std::tuple<int, std::string, std::size_t, int, std::uint64_t>;

// The model: every lane of every group runs the tree; a request is the lanes of one wave of one
// group that made one part of one access by one call path in the same iteration of every loop
// around it. Banks serve one word a pass each, in phases of 32 / k lanes for k words a lane: a
// phase's degree is the most distinct words one bank serves (for atomics, the most lanes whose
// words fall in one bank), a request's passes the sum over phases with a lane in them.
class Model {
public:
    explicit Model(const Program& p) : program(p) {}

    std::vector<Row> rows() {
        const std::uint32_t threads = program.local[0] * program.local[1] * program.local[2];
        for (std::uint32_t g = 0; g < program.groups; ++g) {
            for (std::uint32_t lane = 0; lane < threads; ++lane) {
                Values v;
                v.lane = lane;
                v.lidx = lane % program.local[0];
                v.group = g;
                std::vector<std::pair<int, std::uint32_t>> loops;
                std::vector<int> calls;
                run(program.functions.back().body, v, loops, calls);
            }
        }
        std::map<std::tuple<int, std::size_t, std::vector<int>>,
                 std::tuple<std::size_t, int, std::uint64_t>>
            sites;
        for (const auto& [key, lanes] : requests) {
            const auto& [group, wave, access, part, calls, loops] = key;
            (void)group;
            (void)wave;
            (void)loops;
            auto& [count, worst, passes] = sites[{access, part, calls}];
            const auto [degree, taken] = cost(lanes, kindOf.at(access));
            ++count;
            worst = std::max(worst, degree);
            passes += static_cast<std::uint64_t>(taken);
        }
        std::vector<Row> out;
        for (const auto& [site, figures] : sites) {
            const auto& [access, part, calls] = site;
            (void)part;
            std::string call;
            for (const int c : calls) {
                call += (call.empty() ? "" : " > ") + callerOf.at(c) + ":" +
                        std::to_string(lineOf.at(c));
            }
            out.emplace_back(lineOf.at(access), call, std::get<0>(figures), std::get<1>(figures),
                             std::get<2>(figures));
        }
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    struct Touch {
        std::uint32_t first;
        std::uint32_t words;
    };
    using Key = std::tuple<std::uint32_t, std::uint32_t, int, std::size_t, std::vector<int>,
                           std::vector<std::pair<int, std::uint32_t>>>;

    // v is the function's variables, which loops and branches change for what follows them.
    void run(const std::vector<Statement>& body, Values& v,
             std::vector<std::pair<int, std::uint32_t>>& loops, std::vector<int>& calls,
             const std::string& function = "main") {
        for (const Statement& st : body) {
            switch (st.type) {
            case Statement::Type::Access: {
                const ArrayKind& a = arrays()[st.array];
                const std::uint32_t element = valueOf(st.index, v, a.length);
                lineOf[st.id] = st.line;
                kindOf[st.id] = st.kind;
                for (std::size_t part = 0; part < a.parts.size(); ++part) {
                    std::vector<std::optional<Touch>>& lanes =
                        requests[{v.group, v.lane / 32, st.id, part, calls, loops}];
                    lanes.resize(32);
                    lanes[v.lane % 32] =
                        Touch{element * a.stride + a.parts[part].first, a.parts[part].second};
                }
                break;
            }
            case Statement::Type::Loop: {
                const std::uint32_t trips = st.trips + (st.divergent ? (v.lane & 1u) : 0u);
                for (std::uint32_t n = 0; n < trips; ++n) {
                    (st.variable == 0 ? v.n0 : v.n1) = n;
                    loops.emplace_back(st.id, n);
                    run(st.body, v, loops, calls, function);
                    loops.pop_back();
                }
                (st.variable == 0 ? v.n0 : v.n1) = trips;
                break;
            }
            case Statement::Type::If:
                if (st.below != 0 ? v.lane < st.below : (v.lane & 3u) == st.low) {
                    run(st.body, v, loops, calls, function);
                }
                break;
            case Statement::Type::Call: {
                Values inner = v;
                inner.p = valueOf(st.index, v, 64);
                inner.n0 = 0;
                inner.n1 = 0;
                lineOf[st.id] = st.line;
                callerOf[st.id] = function;
                calls.push_back(st.id);
                const Function& helper = program.functions[st.helper];
                run(helper.body, inner, loops, calls, helper.name);
                calls.pop_back();
                break;
            }
            }
        }
    }

    static std::pair<int, int> cost(const std::vector<std::optional<Touch>>& lanes, Kind kind) {
        std::uint32_t words = 1;
        for (const auto& lane : lanes) {
            if (lane) {
                words = lane->words;
            }
        }
        const std::size_t perPhase = std::max<std::uint32_t>(1, 32 / words);
        int worst = 0;
        int passes = 0;
        for (std::size_t first = 0; first < lanes.size(); first += perPhase) {
            std::map<std::uint32_t, std::vector<std::uint32_t>> bank;
            bool active = false;
            for (std::size_t l = first; l < std::min(lanes.size(), first + perPhase); ++l) {
                if (!lanes[l]) {
                    continue;
                }
                active = true;
                for (std::uint32_t w = 0; w < lanes[l]->words; ++w) {
                    bank[(lanes[l]->first + w) % 32].push_back(lanes[l]->first + w);
                }
            }
            if (!active) {
                continue;
            }
            int degree = 0;
            for (auto& [b, served] : bank) {
                (void)b;
                std::sort(served.begin(), served.end());
                const auto distinct =
                    static_cast<int>(std::unique(served.begin(), served.end()) - served.begin());
                degree = std::max(degree, kind == Kind::Atomic ? static_cast<int>(served.size())
                                                               : distinct);
            }
            worst = std::max(worst, degree);
            passes += degree;
        }
        return {worst, passes};
    }

    const Program& program;
    std::map<Key, std::vector<std::optional<Touch>>> requests;
    std::map<int, int> lineOf;
    std::map<int, std::string> callerOf;
    std::map<int, Kind> kindOf;
};

std::vector<Row> toolRows(const Inspection& inspection) {
    std::vector<Row> rows;
    for (const SiteFigures& f : inspection.sites) {
        if (f.cost.requests > 0) {
            rows.emplace_back(f.site.line, f.call, f.cost.requests, f.cost.worstDegree,
                              f.cost.passes);
        }
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::string shown(const std::vector<Row>& rows) {
    std::ostringstream t;
    for (const auto& [line, call, requests, worst, passes] : rows) {
        t << "  line " << line << " [" << call << "] " << requests << " requests, " << worst
          << "-way, " << passes << " passes\n";
    }
    return t.str();
}

std::uint32_t fromEnvironment(const char* name, std::uint32_t otherwise) {
    const char* given = std::getenv(name);
    return given != nullptr && *given != '\0'
               ? static_cast<std::uint32_t>(std::strtoul(given, nullptr, 10))
               : otherwise;
}

// Hundreds of random shaders (helpers called from several places and under divergent branches,
// loops in helpers and divergent loops, whole structs, matrices and vectors, atomics, 1-D to 3-D
// groups, several groups, indexes from the run's data): every executed site's rows, by line and
// call path, have the requests, worst degree and passes the model gives. A failing case prints
// its seed (TESSEL_DIFFERENTIAL_SEED replays from it, TESSEL_DIFFERENTIAL_CASES sets how many).
TEST(DifferentialInspection, AgreesWithAModelOfTheRules) {
    test::glWindow();
    const std::uint32_t first = fromEnvironment("TESSEL_DIFFERENTIAL_SEED", 1);
    const std::uint32_t cases = fromEnvironment("TESSEL_DIFFERENTIAL_CASES", 200);
    const std::string path = testing::TempDir() + "differential.comp";
    int failures = 0;
    for (std::uint32_t seed = first; seed < first + cases && failures < 3; ++seed) {
        Generator generator(seed);
        const Program program = generator.program();
        {
            std::ofstream out(path);
            out << program.source;
        }
        InspectOptions options;
        options.path = path;
        options.groups = {program.groups, 1, 1};
        options.recordGroups = program.groups;
        Inspection inspection;
        try {
            inspection = inspectShader(options);
        } catch (const InspectError& e) {
            ADD_FAILURE() << "seed " << seed << ": " << e.what() << "\n" << program.source;
            ++failures;
            continue;
        }
        const std::vector<Row> expected = Model(program).rows();
        const std::vector<Row> got = toolRows(inspection);
        if (got != expected || inspection.partial) {
            ADD_FAILURE() << "seed " << seed << (inspection.partial ? " (partial)" : "")
                          << "\nthe model:\n"
                          << shown(expected) << "the tool:\n"
                          << shown(got) << program.source;
            ++failures;
        }
    }
}

} // namespace
} // namespace tessel
