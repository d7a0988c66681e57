#include "spirv/GlslCompiler.h"
#include "spirv/SharedAccessSites.h"
#include "spirv/SpirvModule.h"
#include "spirv/SpirvTools.h"
#include "spirv/UniformBlocks.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tessel {
namespace {

const std::string fixtures = std::string(TESSEL_SOURCE_DIR) + "/tests/fixtures/inspect/";

std::string sourceOf(const std::string& name) {
    std::ifstream in(fixtures + name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

GlslCompilation compiled(const std::string& name, const GlslOptions& options) {
    return compileGlsl(fixtures + name, sourceOf(name), options);
}

// A GL-flavoured shader compiles to valid SPIR-V whose shared accesses carry their source lines:
// the tile's width comes from -D, or from a file #included through -I.
TEST(GlslCompiler, CompilesWithLinesDefinesAndIncludes) {
    GlslOptions defined;
    defined.defines = {{"TILE_WIDTH", "33"}};
    const GlslCompilation padded = compiled("transpose.comp", defined);
    ASSERT_TRUE(padded.errors.empty()) << padded.errors.front();
    EXPECT_EQ(padded.flavour, GlslFlavour::OpenGL);
    EXPECT_EQ(validateSpirv(padded.words), "");
    const SharedAccessScan scan = findSharedAccesses(SpirvModule::parse(padded.words));
    ASSERT_EQ(scan.sites.size(), 2u);
    EXPECT_EQ(scan.sites[0].kind, SharedAccessKind::Store);
    EXPECT_EQ(scan.sites[0].line, 11);
    EXPECT_EQ(scan.sites[0].file, fixtures + "transpose.comp");
    EXPECT_EQ(scan.sites[1].kind, SharedAccessKind::Load);
    EXPECT_EQ(scan.sites[1].line, 13);
    ASSERT_EQ(scan.sites[1].offset.terms.size(), 2u);
    EXPECT_EQ(scan.sites[1].offset.terms[0].stride, 33u);
    EXPECT_EQ(scan.variables[0].words, 32u * 33u);

    std::string withInclude = sourceOf("transpose.comp");
    withInclude.insert(withInclude.find('\n') + 1, "#include \"tiling.glsl\"\n");
    GlslOptions searched;
    searched.includeFolders = {fixtures};
    const GlslCompilation included =
        compileGlsl("/elsewhere/transpose.comp", withInclude, searched);
    ASSERT_TRUE(included.errors.empty()) << included.errors.front();
    const SharedAccessScan plain = findSharedAccesses(SpirvModule::parse(included.words));
    ASSERT_EQ(plain.sites.size(), 2u);
    EXPECT_EQ(plain.sites[1].offset.terms[0].stride, 32u);
}

// A compile error is the compiler's own line in the form editors read, naming the file and line;
// a missing include is one too.
TEST(GlslCompiler, ErrorsNameTheFileAndLine) {
    const GlslCompilation broken = compiled("broken.comp", {});
    EXPECT_TRUE(broken.words.empty());
    ASSERT_FALSE(broken.errors.empty());
    EXPECT_EQ(broken.errors[0].rfind(fixtures + "broken.comp:4: error: ", 0), 0u)
        << broken.errors[0];
    EXPECT_NE(broken.errors[0].find("undeclared"), std::string::npos) << broken.errors[0];

    const GlslCompilation missing =
        compileGlsl("lone.comp", "#version 450\n#include \"nowhere.glsl\"\nvoid main() {}\n", {});
    ASSERT_FALSE(missing.errors.empty());
    EXPECT_EQ(missing.errors[0].rfind("lone.comp:2: error: ", 0), 0u) << missing.errors[0];

    // A -D defined twice is the command line's error, at a place editors read, not line -1.
    GlslOptions twice;
    twice.defines = {{"W", "32"}, {"W", "33"}};
    const GlslCompilation redefined =
        compileGlsl("lone.comp", "#version 450\nvoid main() {}\n", twice);
    ASSERT_FALSE(redefined.errors.empty());
    EXPECT_EQ(
        redefined.errors[0].rfind("<command line>:1:1: error: '#define' : Macro redefined", 0), 0u)
        << redefined.errors[0];
}

// A file name of bytes past ASCII (é, or a name that is not UTF-8) names its sites whole: glslang
// mangles such a name in OpString, and the compile writes it whole again.
TEST(GlslCompiler, NamesPastAsciiStayWhole) {
    for (const std::string name :
         {"\xc3\xa9.comp", "t\xff\xfe.comp", "long/\xc3\xa9t\xc3\xa9.comp"}) {
        const GlslCompilation compiled =
            compileGlsl(name,
                        "#version 450\nlayout(local_size_x = 32) in;\nshared float s[32];\n"
                        "void main() { s[gl_LocalInvocationIndex] = 1.0; }\n",
                        {});
        ASSERT_TRUE(compiled.errors.empty()) << compiled.errors.front();
        const SharedAccessScan scan = findSharedAccesses(SpirvModule::parse(compiled.words));
        ASSERT_EQ(scan.sites.size(), 1u);
        EXPECT_EQ(scan.sites[0].file, name);
        EXPECT_EQ(scan.sites[0].line, 4);
    }
}

// Push constants and descriptor sets make a shader Vulkan-flavoured; it compiles as such.
TEST(GlslCompiler, TellsVulkanFromOpenGl) {
    EXPECT_EQ(flavourOf(sourceOf("pushConstants.comp")), GlslFlavour::Vulkan);
    EXPECT_EQ(flavourOf(sourceOf("transpose.comp")), GlslFlavour::OpenGL);
    const GlslCompilation vulkan = compiled("pushConstants.comp", {});
    ASSERT_TRUE(vulkan.errors.empty()) << vulkan.errors.front();
    EXPECT_EQ(vulkan.flavour, GlslFlavour::Vulkan);
    const SharedAccessScan scan = findSharedAccesses(SpirvModule::parse(vulkan.words));
    ASSERT_EQ(scan.sites.size(), 2u);
    EXPECT_EQ(scan.sites[0].line, 9);
    GlslOptions asGl;
    asGl.flavour = GlslFlavour::OpenGL;
    EXPECT_FALSE(compiled("pushConstants.comp", asGl).errors.empty());
}

// A specialization constant set before the scan: the padded tile's rows are 33 words, as the run
// has them; an id the module has no constant of is given back.
TEST(Specialization, SetsTheDefaultsTheHostLaysOut) {
    const GlslCompilation tile = compiled("specTile.comp", {});
    ASSERT_TRUE(tile.errors.empty());
    for (const auto& [pad, stride] : {std::pair<std::uint32_t, std::uint32_t>{0, 32}, {1, 33}}) {
        std::vector<std::uint32_t> words = tile.words;
        EXPECT_TRUE(withSpecialization(words, {{0, pad}}).empty());
        EXPECT_EQ(validateSpirv(words), "");
        const SharedAccessScan scan = findSharedAccesses(SpirvModule::parse(words));
        ASSERT_EQ(scan.sites.size(), 2u);
        ASSERT_EQ(scan.sites[1].offset.terms.size(), 2u);
        EXPECT_EQ(scan.sites[1].offset.terms[0].stride, stride);
        EXPECT_EQ(scan.variables[0].words, 32u * stride);
    }
    std::vector<std::uint32_t> words = tile.words;
    EXPECT_EQ(withSpecialization(words, {{0, 1}, {7, 1}}), std::vector<std::uint32_t>{7});
}

// GL has no push constants: the block becomes a uniform block at the binding given, its member
// named and placed as it was, and the module stays valid.
TEST(UniformBlocks, PushConstantsBecomeAUniformBlock) {
    const GlslCompilation vulkan = compiled("pushConstants.comp", {});
    ASSERT_TRUE(vulkan.errors.empty());
    const UniformRewrite rewrite = pushConstantsAsUniform(vulkan.words, 1);
    EXPECT_EQ(validateSpirv(rewrite.words), "");
    ASSERT_EQ(rewrite.blocks.size(), 1u);
    const UniformBlock& block = rewrite.blocks[0];
    EXPECT_TRUE(block.pushConstants);
    EXPECT_EQ(block.binding, 1u);
    EXPECT_EQ(block.instance, "push");
    ASSERT_EQ(block.members.size(), 1u);
    EXPECT_EQ(block.members[0].name, "stride");
    EXPECT_EQ(block.members[0].offset, 0u);
    EXPECT_EQ(block.members[0].type, BlockMember::Type::Uint);
    EXPECT_EQ(nextFreeBinding(SpirvModule::parse(rewrite.words)), 2u);
}

} // namespace
} // namespace tessel
