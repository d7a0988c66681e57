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
// conflict-free, a vec4 tile's column 8-way (1 padded) at 4 passes a request at the least.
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
        ShaderCase{
            "Vec4TilePadded",
            "vec4Tile.comp",
            {{"TILE_PAD", "1"}},
            {{11, K::Store, 2, 1, 4.0}, {13, K::Load, 2, 1, 4.0}, {14, K::Load, 2, 1, 4.0}}}),
    [](const ::testing::TestParamInfo<ShaderCase>& info) { return std::string(info.param.name); });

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
    }
}

// A Vulkan-flavoured shader's push constants, set by name, inspect as its GL twin's uniform block
// does: a stride of 1, 2 or 32 words makes its store 1-, 2- or 32-way.
TEST(InspectedUniforms, PushConstantsAreSetLikeUniforms) {
    test::glWindow();
    for (const auto& [file, name] :
         {std::pair<const char*, const char*>{"pushConstants.comp", "push.stride"},
          {"uniformStride.comp", "stride"}}) {
        for (const auto& [stride, degree] :
             {std::pair<const char*, int>{"1", 1}, {"2", 2}, {"32", 32}}) {
            SCOPED_TRACE(std::string(file) + " " + stride);
            InspectOptions options;
            options.path = fixtures + file;
            options.sets = {{name, stride}};
            const Inspection inspection = inspectShader(options);
            ASSERT_EQ(inspection.sites.size(), 2u);
            EXPECT_EQ(inspection.sites[0].cost.worstDegree, degree);
        }
    }
    InspectOptions unknown;
    unknown.path = fixtures + "pushConstants.comp";
    unknown.sets = {{"push.nothing", "1"}};
    EXPECT_THROW(inspectShader(unknown), InspectError);
}

} // namespace
} // namespace tessel
