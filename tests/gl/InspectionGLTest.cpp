#include "GlEnvironment.h"

#include "inspect/Inspection.h"

#include <gtest/gtest.h>
#include <spirv-tools/optimizer.hpp>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace tessel {
namespace {

const std::string fixtures = std::string(TESSEL_FIXTURES) + "/inspect/";

struct SiteFigure {
    int line;
    SharedAccessKind kind;
    std::size_t requests;
    int worst;
    double mean;
};

struct ShaderCase {
    const char* name;
    const char* file;
    std::vector<std::pair<std::string, std::string>> defines;
    std::vector<SiteFigure> sites;
};

class InspectedShader : public ::testing::TestWithParam<ShaderCase> {};

// Every site of the test shaders, run on the driver, gives the figures worked out by hand on 32
// banks with waves of 32 lanes: the transpose's column load 32-way (1 padded), the interleaved
// reduction's steps 2, 4, 8, 8, 8, 4, 2, 1-way (47 passes over 12 requests), the sequential one
// conflict-free, a vec4 tile's column 8-way (1 padded) at 4 passes a request at the least; a
// branch or an inner loop that lanes take in different iterations conflict-free, each iteration's
// lanes a request of their own.
TEST_P(InspectedShader, GivesTheHandDerivedFiguresPerSite) {
    test::glWindow();
    const ShaderCase& c = GetParam();
    InspectOptions options;
    options.path = fixtures + c.file;
    options.glsl.defines = c.defines;
    const Inspection inspection = inspectShader(options);
    EXPECT_TRUE(inspection.notes.empty());
    ASSERT_EQ(inspection.sites.size(), c.sites.size());
    for (std::size_t s = 0; s < c.sites.size(); ++s) {
        SCOPED_TRACE(s);
        const SiteFigures& got = inspection.sites[s];
        EXPECT_EQ(got.site.line, c.sites[s].line);
        EXPECT_EQ(got.site.kind, c.sites[s].kind);
        EXPECT_EQ(got.cost.requests, c.sites[s].requests);
        EXPECT_EQ(got.cost.worstDegree, c.sites[s].worst);
        EXPECT_NEAR(got.cost.meanPasses(), c.sites[s].mean, 1e-9);
    }
}

using K = SharedAccessKind;

INSTANTIATE_TEST_SUITE_P(
    Shaders, InspectedShader,
    ::testing::Values(
        ShaderCase{"Transpose",
                   "transpose.comp",
                   {{"TILE_WIDTH", "32"}},
                   {{11, K::Store, 32, 1, 1.0}, {13, K::Load, 32, 32, 32.0}}},
        ShaderCase{"TransposePadded",
                   "transpose.comp",
                   {{"TILE_WIDTH", "33"}},
                   {{11, K::Store, 32, 1, 1.0}, {13, K::Load, 32, 1, 1.0}}},
        ShaderCase{"ReduceInterleaved",
                   "reduceInterleaved.comp",
                   {},
                   {{10, K::Store, 8, 1, 1.0},
                    {15, K::Load, 12, 8, 47.0 / 12.0},
                    {15, K::Load, 12, 8, 47.0 / 12.0},
                    {15, K::Store, 12, 8, 47.0 / 12.0},
                    {20, K::Load, 1, 1, 1.0}}},
        ShaderCase{"ReduceSequential",
                   "reduceSequential.comp",
                   {},
                   {{10, K::Store, 8, 1, 1.0},
                    {14, K::Load, 12, 1, 1.0},
                    {14, K::Load, 12, 1, 1.0},
                    {14, K::Store, 12, 1, 1.0},
                    {19, K::Load, 1, 1, 1.0}}},
        ShaderCase{
            "Vec4Tile",
            "vec4Tile.comp",
            {{"TILE_PAD", "0"}},
            {{11, K::Store, 2, 1, 4.0}, {13, K::Load, 2, 1, 4.0}, {14, K::Load, 2, 8, 32.0}}},
        ShaderCase{"Vec4TilePadded",
                   "vec4Tile.comp",
                   {{"TILE_PAD", "1"}},
                   {{11, K::Store, 2, 1, 4.0}, {13, K::Load, 2, 1, 4.0}, {14, K::Load, 2, 1, 4.0}}},
        ShaderCase{"DivergentLoop",
                   "divergentLoop.comp",
                   {},
                   {{16, K::Store, 8, 1, 1.0},
                    {22, K::Store, 8, 1, 1.0},
                    {26, K::Load, 2, 1, 1.0},
                    {26, K::Load, 2, 1, 1.0}}}),
    [](const ::testing::TestParamInfo<ShaderCase>& info) { return std::string(info.param.name); });

// An index one past its array is never made (it would overwrite the neighbour) but counted, and a
// loop that would not end is left at the budget in every lane: both said, the figures partial,
// and what was made is still analysed.
TEST(InspectedHazards, SkippedAccessesAndLoopsAtTheBudgetAreSaid) {
    test::glWindow();
    InspectOptions options;
    options.path = fixtures + "nearIndex.comp";
    Inspection inspection = inspectShader(options);
    ASSERT_EQ(inspection.notes.size(), 1u);
    EXPECT_EQ(inspection.notes[0], "the store of 'values' at " + options.path +
                                       ":14 had an index outside it once: that access was "
                                       "skipped, and the figures are partial");
    EXPECT_TRUE(inspection.partial);
    ASSERT_EQ(inspection.sites.size(), 3u);
    EXPECT_EQ(inspection.sites[1].cost.requests, 2u);
    EXPECT_EQ(inspection.sites[1].cost.worstDegree, 1);

    options.path = fixtures + "endless.comp";
    options.loopBudget = 100;
    inspection = inspectShader(options);
    ASSERT_EQ(inspection.notes.size(), 1u);
    EXPECT_EQ(inspection.notes[0], "the loop at " + options.path +
                                       ":11 reached the loop budget (--loop-budget 100 passes a "
                                       "lane) and was left there 64 times: the figures are "
                                       "partial");
    EXPECT_TRUE(inspection.partial);
    ASSERT_EQ(inspection.sites.size(), 4u);
    EXPECT_EQ(inspection.sites[1].cost.requests, 200u);
    EXPECT_EQ(inspection.sites[1].worstIteration, 0u);

    // The budget counts a lane's passes of every loop together: the outer loop's first pass and
    // the inner loop's 9 spend it, and both are left at their next pass.
    options.path = fixtures + "nestedEndless.comp";
    options.loopBudget = 10;
    inspection = inspectShader(options);
    ASSERT_EQ(inspection.notes.size(), 2u);
    EXPECT_NE(inspection.notes[0].find(":12 reached the loop budget (--loop-budget 10 passes a "
                                       "lane) and was left there 64 times"),
              std::string::npos)
        << inspection.notes[0];
    EXPECT_NE(inspection.notes[1].find(":13 reached the loop budget (--loop-budget 10 passes a "
                                       "lane) and was left there 64 times"),
              std::string::npos)
        << inspection.notes[1];
    ASSERT_EQ(inspection.sites.size(), 4u);
    EXPECT_EQ(inspection.sites[1].cost.requests, 18u);

    options.path = fixtures + "transpose.comp";
    options.glsl.defines = {{"TILE_WIDTH", "32"}};
    EXPECT_FALSE(inspectShader(options).partial);
}

// A histogram's conflicts depend on its data: each wave's atomic on the shared bins costs the most
// lanes whose bins fall in one bank, worked out here from the words the tool fills its buffer with,
// over two recorded groups.
TEST(InspectedHistogram, AtomicsCostWhatTheDataMakesThem) {
    test::glWindow();
    InspectOptions options;
    options.path = fixtures + "histogram.comp";
    options.groups = {2, 1, 1};
    const Inspection inspection = inspectShader(options);
    ASSERT_EQ(inspection.sites.size(), 3u);
    const SiteFigures& atomic = inspection.sites[1];
    ASSERT_EQ(atomic.site.kind, SharedAccessKind::Atomic);
    const std::vector<std::uint32_t> data =
        storageBufferWords(options.bufferBytes / 4, options.seed, 0);
    int worst = 0;
    double passes = 0.0;
    for (std::size_t wave = 0; wave < 16; ++wave) {
        std::vector<int> lanesInBank(32, 0);
        for (std::size_t lane = 0; lane < 32; ++lane) {
            ++lanesInBank[(data[wave * 32 + lane] % 256u) % 32u];
        }
        const int degree = *std::max_element(lanesInBank.begin(), lanesInBank.end());
        worst = std::max(worst, degree);
        passes += degree;
    }
    EXPECT_EQ(atomic.cost.requests, 16u);
    EXPECT_EQ(atomic.cost.worstDegree, worst);
    EXPECT_NEAR(atomic.cost.meanPasses(), passes / 16.0, 1e-9);
    EXPECT_GT(worst, 1);
}

// The data chosen: bins 0, 1, 2, … a wave each lane its own bank, conflict-free; every word zero,
// every lane of a wave updates one word, 32 updates one after another.
TEST(InspectedHistogram, TheBuffersFillDecidesTheConflicts) {
    test::glWindow();
    InspectOptions options;
    options.path = fixtures + "histogram.comp";
    for (const auto& [fill, degree] : {std::pair<BufferFill::Kind, int>{BufferFill::Kind::Iota, 1},
                                       {BufferFill::Kind::Zeros, 32}}) {
        BufferFill given;
        given.kind = fill;
        options.fills[0] = given;
        options.sizes[0] = 1024;
        const Inspection inspection = inspectShader(options);
        ASSERT_EQ(inspection.sites.size(), 3u);
        EXPECT_EQ(inspection.sites[1].cost.worstDegree, degree);
        EXPECT_EQ(inspection.sites[1].cost.requests, 8u);
    }
}

// A specialization constant pads the tile as a define does: the column load 32-way at 0, 1-way
// at 1.
TEST(InspectedConstants, PadTheTileAsTheRunHasIt) {
    test::glWindow();
    for (const auto& [pad, degree] : {std::pair<std::uint32_t, int>{0, 32}, {1, 1}, {2, 2}}) {
        InspectOptions options;
        options.path = fixtures + "specTile.comp";
        options.constants = {{0, std::to_string(pad)}};
        const Inspection inspection = inspectShader(options);
        ASSERT_EQ(inspection.sites.size(), 2u);
        EXPECT_EQ(inspection.sites[1].cost.worstDegree, degree) << "pad " << pad;
        // The constant for the window's field, with the value the run used.
        ASSERT_EQ(inspection.inputs.size(), 1u);
        EXPECT_EQ(inspection.inputs[0].kind, InspectInput::Kind::Constant);
        EXPECT_EQ(inspection.inputs[0].name, "0");
        EXPECT_EQ(inspection.inputs[0].label, "PAD");
        EXPECT_EQ(inspection.inputs[0].value, std::to_string(pad));
    }
}

// A Vulkan-flavoured shader's push constants, set by name, inspect as its GL twins' uniform block
// and loose uniform do: a stride of 1, 2 or 32 words makes its store 1-, 2- or 32-way; a name
// nothing has, or a value that is not a number, is refused.
TEST(InspectedUniforms, PushConstantsAreSetLikeUniforms) {
    test::glWindow();
    for (const auto& [file, name] :
         {std::pair<const char*, const char*>{"pushConstants.comp", "push.stride"},
          {"uniformStride.comp", "stride"},
          {"looseUniform.comp", "stride"}}) {
        for (const auto& [stride, degree] :
             {std::pair<const char*, int>{"1", 1}, {"2", 2}, {"32", 32}}) {
            SCOPED_TRACE(std::string(file) + " " + stride);
            InspectOptions options;
            options.path = fixtures + file;
            options.sets = {{name, stride}};
            const Inspection inspection = inspectShader(options);
            ASSERT_EQ(inspection.sites.size(), 2u);
            EXPECT_EQ(inspection.sites[0].cost.worstDegree, degree);
            // The member or uniform for the window's field, with the value set.
            ASSERT_EQ(inspection.inputs.size(), 1u);
            EXPECT_EQ(inspection.inputs[0].kind, InspectInput::Kind::Set);
            EXPECT_EQ(inspection.inputs[0].value, stride);
        }
    }
    InspectOptions unknown;
    unknown.path = fixtures + "pushConstants.comp";
    unknown.sets = {{"push.nothing", "1"}};
    EXPECT_THROW(inspectShader(unknown), InspectError);
    unknown.path = fixtures + "looseUniform.comp";
    unknown.sets = {{"stride", "two"}};
    EXPECT_THROW(inspectShader(unknown), InspectError);
}

// A row as a test states it: the site's line and calls, its requests, worst degree and passes.
struct Row {
    int line;
    std::string call;
    std::size_t requests;
    int worst;
    std::uint64_t passes;

    bool operator<(const Row& o) const {
        return std::tie(line, call, requests, worst, passes) <
               std::tie(o.line, o.call, o.requests, o.worst, o.passes);
    }
    bool operator==(const Row& o) const { return !(*this < o) && !(o < *this); }
};

std::ostream& operator<<(std::ostream& out, const Row& r) {
    return out << "{" << r.line << ", \"" << r.call << "\", " << r.requests << ", " << r.worst
               << ", " << r.passes << "}";
}

// The rows of the sites that ran, sorted; `calls` false leaves the call paths out, for a module
// with none to compare against.
std::vector<Row> rowsOf(const Inspection& inspection, bool calls = true) {
    std::vector<Row> rows;
    for (const SiteFigures& f : inspection.sites) {
        if (f.cost.requests > 0) {
            rows.push_back({f.site.line, calls ? f.call : "", f.cost.requests, f.cost.worstDegree,
                            f.cost.passes});
        }
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::vector<std::uint32_t> inlinedExhaustively(const std::vector<std::uint32_t>& words) {
    spvtools::Optimizer optimizer(SPV_ENV_UNIVERSAL_1_3);
    optimizer.RegisterPass(spvtools::CreateInlineExhaustivePass());
    std::vector<std::uint32_t> out;
    EXPECT_TRUE(optimizer.Run(words.data(), words.size(), &out));
    return out;
}

// A fixture's CASE and the rows it gives.
struct RowsCase {
    const char* name;
    const char* defineCase;
    std::vector<Row> rows;
};

std::string nameOf(const ::testing::TestParamInfo<RowsCase>& info) {
    return info.param.name;
}

// The fixture compiled with its CASE, for the options the run had.
InspectOptions caseOptions(const char* file, const RowsCase& c) {
    InspectOptions options;
    options.path = fixtures + file;
    options.glsl.defines = {{"CASE", c.defineCase}};
    return options;
}

class InspectedHelper : public ::testing::TestWithParam<RowsCase> {};

// A helper called from more than one place gives each call its own requests, a row each named by
// its call site: called, then a loop, then called again, both 4-way calls are there; called by
// half the lanes under a branch and then by all, each call conflict-free (merged, the two would
// read 2-way); a loop in a helper called twice keeps the 2-way first call apart from the
// conflict-free second. The same module inlined (no calls at all) gives the same figures.
TEST_P(InspectedHelper, EachCallHasItsOwnRequests) {
    test::glWindow();
    const RowsCase& c = GetParam();
    const InspectOptions options = caseOptions("helpers.comp", c);
    const Inspection inspection = inspectShader(options);
    EXPECT_TRUE(inspection.notes.empty());
    EXPECT_FALSE(inspection.partial);
    EXPECT_EQ(rowsOf(inspection), c.rows);

    const Inspection inlined = inspectModule(options, inlinedExhaustively(shaderModule(options)));
    EXPECT_EQ(rowsOf(inlined), rowsOf(inspection, false));
}

INSTANTIATE_TEST_SUITE_P(
    Helpers, InspectedHelper,
    ::testing::Values(
        RowsCase{"CalledAroundALoop",
                 "1",
                 {{12, "main:29", 1, 4, 4},
                  {12, "main:33", 1, 4, 4},
                  {25, "", 1, 1, 1},
                  {31, "", 3, 1, 3}}},
        RowsCase{"CalledByHalfTheLanesFirst",
                 "2",
                 {{12, "main:36", 1, 1, 1}, {12, "main:38", 1, 1, 1}, {25, "", 1, 1, 1}}},
        RowsCase{"ALoopInAHelperCalledTwice",
                 "3",
                 {{18, "main:40", 2, 2, 4}, {18, "main:41", 2, 1, 2}, {25, "", 1, 1, 1}}}),
    nameOf);

// A helper's call path reaches every output: the note at its call site comes with the warning.
TEST(InspectedHelperCalls, NameTheirCallSites) {
    test::glWindow();
    InspectOptions options;
    options.path = fixtures + "helpers.comp";
    options.glsl.defines = {{"CASE", "3"}};
    const Inspection inspection = inspectShader(options);
    const auto first = std::find_if(inspection.sites.begin(), inspection.sites.end(),
                                    [](const SiteFigures& f) { return f.call == "main:40"; });
    ASSERT_NE(first, inspection.sites.end());
    ASSERT_EQ(first->callSites.size(), 1u);
    EXPECT_EQ(first->callSites[0].file, options.path);
    EXPECT_EQ(first->callSites[0].line, 40);
}

class InspectedComposite : public ::testing::TestWithParam<RowsCase> {};

std::vector<Row> repeated(std::size_t count, const Row& row) {
    return std::vector<Row>(count, row);
}

// A whole matrix, struct or array is read as its parts one by one: mat4 M[i] is four column
// loads, each 4-way (16 passes where 4 would do), exactly as the columns loaded one by one; a
// struct of four vec4 the same; a lone lane's 40-word struct 40 loads of one word, no conflict;
// an array read whole by every lane 8 broadcasts.
TEST_P(InspectedComposite, ReadsAsItsPartsOneByOne) {
    test::glWindow();
    const RowsCase& c = GetParam();
    const Inspection inspection = inspectShader(caseOptions("composites.comp", c));
    EXPECT_TRUE(inspection.notes.empty());
    EXPECT_EQ(rowsOf(inspection), c.rows);
    for (const SiteFigures& f : inspection.sites) {
        EXPECT_LE(f.site.words, 4u) << "line " << f.site.line;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Composites, InspectedComposite,
    ::testing::Values(
        RowsCase{"WholeMatrix", "1", repeated(4, {24, "", 1, 4, 16})},
        RowsCase{"ColumnByColumn",
                 "2",
                 {{27, "", 1, 4, 16}, {28, "", 1, 4, 16}, {29, "", 1, 4, 16}, {30, "", 1, 4, 16}}},
        RowsCase{"StructOfVectors", "3", repeated(4, {32, "", 1, 4, 16})},
        RowsCase{"LoneLanesBigStruct", "4", repeated(40, {36, "", 1, 1, 1})},
        RowsCase{"ArrayBroadcast", "5", repeated(8, {40, "", 1, 1, 1})}),
    nameOf);

// An atomic load of one word by every lane is a broadcast and an atomic store one write; an
// atomic add of one word by every lane is 32 updates one after another.
TEST(InspectedAtomics, LoadsAndStoresAreNoUpdates) {
    test::glWindow();
    InspectOptions options;
    options.path = fixtures + "atomics.comp";
    const Inspection inspection = inspectShader(options);
    ASSERT_EQ(inspection.sites.size(), 3u);
    EXPECT_EQ(inspection.sites[0].site.kind, SharedAccessKind::Load);
    EXPECT_EQ(inspection.sites[0].cost.worstDegree, 1);
    EXPECT_EQ(inspection.sites[1].site.kind, SharedAccessKind::Store);
    EXPECT_EQ(inspection.sites[1].cost.worstDegree, 1);
    EXPECT_EQ(inspection.sites[2].site.kind, SharedAccessKind::Atomic);
    EXPECT_EQ(inspection.sites[2].cost.worstDegree, 32);
}

// A local size given by specialization constants is the one the run has: the interface counts
// the threads the driver runs, every one of the constants of one SpecId set.
TEST(InspectedConstants, SizeTheGroupAsTheDriverDoes) {
    test::glWindow();
    InspectOptions options;
    options.path = fixtures + "sizedById.comp";
    options.constants = {{0, "32"}};
    const Inspection inspection = inspectShader(options);
    EXPECT_EQ(inspection.threads, 1024u);
    ASSERT_EQ(inspection.sites.size(), 1u);
    EXPECT_EQ(inspection.sites[0].cost.requests, 32u);
    EXPECT_EQ(inspection.sites[0].cost.worstDegree, 32);
}

// Elements of 16 and 8 bits are modelled, not left out: each lane's word is the one its bytes lie
// in, and lanes on one word share it, as the hand-derived degrees say.
TEST(InspectedSubWords, ShareTheirWords) {
    test::glWindow();
    InspectOptions options;
    options.path = fixtures + "subword.comp";
    const Inspection inspection = inspectShader(options);
    EXPECT_FALSE(inspection.partial);
    EXPECT_TRUE(inspection.notes.empty());
    const struct {
        int line;
        SharedAccessKind kind;
        std::uint32_t bits;
        int worst;
    } expected[] = {{16, K::Store, 16, 1},
                    {17, K::Store, 16, 32},
                    {18, K::Store, 8, 1},
                    {20, K::Load, 16, 1},
                    {20, K::Load, 8, 1}};
    ASSERT_EQ(inspection.sites.size(), std::size(expected));
    for (std::size_t s = 0; s < std::size(expected); ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(inspection.sites[s].site.line, expected[s].line);
        EXPECT_EQ(inspection.sites[s].site.kind, expected[s].kind);
        EXPECT_EQ(8 * inspection.sites[s].site.bytes, expected[s].bits);
        EXPECT_EQ(inspection.sites[s].cost.worstDegree, expected[s].worst);
        EXPECT_EQ(inspection.sites[s].cost.requests, 1u);
    }
}

// A run whose records overflow the first buffer is run again in one sized by what it tried, and
// loses nothing; where even that would pass --record-memory, fewer groups record, said and
// partial, their figures whole.
TEST(InspectedRecords, NeverUnderstateARequest) {
    test::glWindow();
    InspectOptions options;
    options.path = fixtures + "transpose.comp";
    options.glsl.defines = {{"TILE_WIDTH", "32"}};
    // 1,024 lanes × 2 sites a group: 2,048 records; 256 groups, 524,288, past the first 2^18.
    options.groups = {256, 1, 1};
    options.recordGroups = 256;
    const Inspection whole = inspectShader(options);
    EXPECT_EQ(whole.lostRecords, 0u);
    EXPECT_FALSE(whole.partial);
    ASSERT_EQ(whole.sites.size(), 2u);
    EXPECT_EQ(whole.sites[1].cost.requests, 32u * 256u);
    EXPECT_EQ(whole.sites[1].cost.worstDegree, 32);

    // 8 MiB hold 262,144 records: 128 groups.
    options.recordMemoryMiB = 8;
    const Inspection fewer = inspectShader(options);
    EXPECT_TRUE(fewer.partial);
    EXPECT_EQ(fewer.lostRecords, 0u);
    ASSERT_FALSE(fewer.notes.empty());
    EXPECT_EQ(fewer.notes.back(), "the records of 256 work groups would not fit 8 MiB "
                                  "(--record-memory): 128 groups recorded, and the figures are "
                                  "partial");
    EXPECT_EQ(fewer.sites[1].cost.requests, 32u * 128u);
    EXPECT_EQ(fewer.sites[1].cost.worstDegree, 32);
}

// Where one group's records alone pass --record-memory, the waves cut short are left out whole:
// every request that is reported has all its lanes, and the figures say they are partial.
TEST(InspectedRecords, LeaveOutCutWavesWhole) {
    test::glWindow();
    InspectOptions options;
    options.path = fixtures + "manyRecords.comp";
    options.recordMemoryMiB = 1;
    const Inspection inspection = inspectShader(options);
    EXPECT_TRUE(inspection.partial);
    EXPECT_EQ(inspection.lostRecords, 65536u - 32768u);
    ASSERT_EQ(inspection.sites.size(), 1u);
    EXPECT_GT(inspection.sites[0].cost.requests, 0u);
    EXPECT_LT(inspection.sites[0].cost.requests, 64u * 32u);
    EXPECT_EQ(inspection.sites[0].cost.requests % 64u, 0u);
    for (const TraceRequest& request : inspection.trace.requests) {
        EXPECT_TRUE(std::all_of(request.lanes.begin(), request.lanes.end(),
                                [](const LaneTouch& lane) { return lane.has_value(); }));
    }
    ASSERT_FALSE(inspection.notes.empty());
    EXPECT_NE(inspection.notes.back().find("records of one work group did not fit 1 MiB "
                                           "(--record-memory): the "),
              std::string::npos)
        << inspection.notes.back();
}

} // namespace
} // namespace tessel
