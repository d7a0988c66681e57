#include "GlEnvironment.h"

#include "inspect/Inspection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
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
        options.constants = {{0, pad}};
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

} // namespace
} // namespace tessel
