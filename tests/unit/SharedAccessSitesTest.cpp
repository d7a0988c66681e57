#include "spirv/SharedAccessSites.h"
#include "spirv/AccessInstrumentation.h"
#include "spirv/SpirvModule.h"
#include "spirv/SpirvTools.h"

#include <gtest/gtest.h>
#include <spirv/unified1/spirv.hpp11>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tessel {
namespace {

// #version 450
// layout(local_size_x = 32, local_size_y = 32) in;
// shared float tile[32][32];
// void main() {
//     uint x = gl_LocalInvocationID.x, y = gl_LocalInvocationID.y;
//     tile[y][x] = 1.0;           // line 7: a row store
//     float v = tile[x][y];       // line 9: a column load
// }
const char* const transpose = R"(
               OpCapability Shader
               OpMemoryModel Logical GLSL450
               OpEntryPoint GLCompute %main "main" %lid
               OpExecutionMode %main LocalSize 32 32 1
       %file = OpString "transpose.comp"
               OpName %tile "tile"
               OpName %x "x"
               OpName %y "y"
               OpDecorate %lid BuiltIn LocalInvocationId
       %void = OpTypeVoid
         %fn = OpTypeFunction %void
       %uint = OpTypeInt 32 0
      %float = OpTypeFloat 32
     %v3uint = OpTypeVector %uint 3
  %ptr_in_v3 = OpTypePointer Input %v3uint
%ptr_in_uint = OpTypePointer Input %uint
        %lid = OpVariable %ptr_in_v3 Input
     %uint_0 = OpConstant %uint 0
     %uint_1 = OpConstant %uint 1
    %uint_32 = OpConstant %uint 32
    %float_1 = OpConstant %float 1
        %row = OpTypeArray %float %uint_32
      %tileT = OpTypeArray %row %uint_32
%ptr_wg_tile = OpTypePointer Workgroup %tileT
%ptr_wg_float = OpTypePointer Workgroup %float
       %tile = OpVariable %ptr_wg_tile Workgroup
       %main = OpFunction %void None %fn
      %entry = OpLabel
         %px = OpAccessChain %ptr_in_uint %lid %uint_0
          %x = OpLoad %uint %px
         %py = OpAccessChain %ptr_in_uint %lid %uint_1
          %y = OpLoad %uint %py
               OpLine %file 7 0
     %stored = OpAccessChain %ptr_wg_float %tile %y %x
               OpStore %stored %float_1
               OpLine %file 9 0
     %loaded = OpAccessChain %ptr_wg_float %tile %x %y
          %v = OpLoad %float %loaded
               OpReturn
               OpFunctionEnd
)";

// #version 450
// layout(local_size_x = 64) in;
// struct S { float a; vec3 b; vec2 c; mat2 m; };   // std430: a 0, b 16, c 32, m 40; 64 bytes
// shared S items[4];
// shared uint counts[256];
// shared vec4 quads[8];                             // an explicit stride of 32 bytes
// void main() {
//     uint i = gl_LocalInvocationIndex;
//     vec2 c = items[i].c;                          // line 10: offset 16 i + 8, two words
//     vec2 m = items[2].m[1];                       // line 11: offset 32 + 12, two words
//     atomicAdd(counts[i], 1u);                     // line 12: an atomic, offset i
//     quads[i] = quads[7];                          // line 13: load at 56, store at 8 i
// }
const char* const layouts = R"(
               OpCapability Shader
               OpMemoryModel Logical GLSL450
               OpEntryPoint GLCompute %main "main" %lii
               OpExecutionMode %main LocalSize 64 1 1
       %file = OpString "layouts.comp"
               OpName %items "items"
               OpName %counts "counts"
               OpName %quads "quads"
               OpName %i "i"
               OpDecorate %lii BuiltIn LocalInvocationIndex
               OpDecorate %quadsT ArrayStride 32
       %void = OpTypeVoid
         %fn = OpTypeFunction %void
       %uint = OpTypeInt 32 0
      %float = OpTypeFloat 32
     %v2float = OpTypeVector %float 2
     %v3float = OpTypeVector %float 3
     %v4float = OpTypeVector %float 4
      %mat2 = OpTypeMatrix %v2float 2
          %S = OpTypeStruct %float %v3float %v2float %mat2
%ptr_in_uint = OpTypePointer Input %uint
        %lii = OpVariable %ptr_in_uint Input
     %uint_0 = OpConstant %uint 0
     %uint_1 = OpConstant %uint 1
     %uint_2 = OpConstant %uint 2
     %uint_3 = OpConstant %uint 3
     %uint_4 = OpConstant %uint 4
     %uint_7 = OpConstant %uint 7
     %uint_8 = OpConstant %uint 8
   %uint_256 = OpConstant %uint 256
     %itemsT = OpTypeArray %S %uint_4
    %countsT = OpTypeArray %uint %uint_256
     %quadsT = OpTypeArray %v4float %uint_8
 %ptr_items = OpTypePointer Workgroup %itemsT
%ptr_counts = OpTypePointer Workgroup %countsT
 %ptr_quads = OpTypePointer Workgroup %quadsT
  %ptr_wg_v2 = OpTypePointer Workgroup %v2float
  %ptr_wg_v4 = OpTypePointer Workgroup %v4float
%ptr_wg_uint = OpTypePointer Workgroup %uint
      %items = OpVariable %ptr_items Workgroup
     %counts = OpVariable %ptr_counts Workgroup
      %quads = OpVariable %ptr_quads Workgroup
       %main = OpFunction %void None %fn
      %entry = OpLabel
          %i = OpLoad %uint %lii
               OpLine %file 10 0
         %pc = OpAccessChain %ptr_wg_v2 %items %i %uint_2
          %c = OpLoad %v2float %pc
               OpLine %file 11 0
         %pm = OpAccessChain %ptr_wg_v2 %items %uint_2 %uint_3 %uint_1
          %m = OpLoad %v2float %pm
               OpLine %file 12 0
        %pcn = OpAccessChain %ptr_wg_uint %counts %i
        %pcc = OpCopyObject %ptr_wg_uint %pcn
        %old = OpAtomicIAdd %uint %pcc %uint_2 %uint_0 %uint_1
               OpLine %file 13 0
         %to = OpAccessChain %ptr_wg_v4 %quads %i
       %from = OpAccessChain %ptr_wg_v4 %quads %uint_7
               OpCopyMemory %to %from
               OpReturn
               OpFunctionEnd
)";

// The id the module names so (OpName).
std::uint32_t idNamed(const SpirvModule& module, const std::string& name) {
    for (const SpirvInstruction& instruction : module.instructions) {
        if (instruction.opcode == 5 && instruction.literalString(1) == name) {
            return instruction.operands[0];
        }
    }
    ADD_FAILURE() << "no id named " << name;
    return 0;
}

SpirvModule assembled(const char* text) {
    const SpirvCheck check = assembleSpirv(text);
    EXPECT_EQ(check.error, "");
    EXPECT_EQ(validateSpirv(check.words), "");
    return SpirvModule::parse(check.words);
}

// A transpose's row store and column load: each site is found with its line, its variable and
// the offset its indices make, 32 words a row; the builtin reads are no sites.
TEST(SharedAccessSites, TransposeStoresByRowAndLoadsByColumn) {
    const SpirvModule module = assembled(transpose);
    const SharedAccessScan scan = findSharedAccesses(module);
    ASSERT_EQ(scan.variables.size(), 1u);
    EXPECT_EQ(scan.variables[0].name, "tile");
    EXPECT_EQ(scan.variables[0].words, 1024u);
    ASSERT_EQ(scan.sites.size(), 2u);
    EXPECT_TRUE(scan.notes.empty());
    const SharedSite& store = scan.sites[0];
    const SharedSite& load = scan.sites[1];
    EXPECT_EQ(store.kind, SharedAccessKind::Store);
    EXPECT_EQ(load.kind, SharedAccessKind::Load);
    EXPECT_EQ(store.file, "transpose.comp");
    EXPECT_EQ(store.line, 7);
    EXPECT_EQ(load.line, 9);
    EXPECT_EQ(store.variableName, "tile");
    EXPECT_EQ(store.words, 1u);
    const std::uint32_t x = idNamed(module, "x");
    const std::uint32_t y = idNamed(module, "y");
    EXPECT_EQ(store.offset, (WordOffset{0, {{y, 32}, {x, 1}}}));
    EXPECT_EQ(load.offset, (WordOffset{0, {{x, 32}, {y, 1}}}));
}

// std430 (vec3 aligned to four components, a struct to its widest member, matrices as arrays of
// columns), an ArrayStride the driver ignores without WorkgroupMemoryExplicitLayoutKHR said and
// not followed, constant indices folded, an atomic through a copied pointer, and a copy between
// shared words as a load and a store. With the capability the module's stride holds.
TEST(SharedAccessSites, LayoutRuleAndEveryKindOfAccess) {
    const SpirvModule module = assembled(layouts);
    const SharedAccessScan scan = findSharedAccesses(module);
    ASSERT_EQ(scan.variables.size(), 3u);
    EXPECT_EQ(scan.variables[0].words, 64u);
    EXPECT_EQ(scan.variables[1].words, 256u);
    EXPECT_EQ(scan.variables[2].words, 32u);
    ASSERT_EQ(scan.notes.size(), 1u);
    EXPECT_EQ(scan.notes[0], "the layout decorations of 'quads' were not the driver's: without "
                             "WorkgroupMemoryExplicitLayoutKHR it lays shared memory out std430, "
                             "and so do these figures");
    EXPECT_EQ(scan.leftOut, 0u);
    ASSERT_EQ(scan.sites.size(), 5u);
    const std::uint32_t i = idNamed(module, "i");
    const struct {
        SharedAccessKind kind;
        const char* variable;
        int line;
        std::uint32_t words;
        WordOffset offset;
    } expected[] = {
        {SharedAccessKind::Load, "items", 10, 2, {8, {{i, 16}}}},
        {SharedAccessKind::Load, "items", 11, 2, {44, {}}},
        {SharedAccessKind::Atomic, "counts", 12, 1, {0, {{i, 1}}}},
        {SharedAccessKind::Load, "quads", 13, 4, {28, {}}},
        {SharedAccessKind::Store, "quads", 13, 4, {0, {{i, 4}}}},
    };
    for (std::size_t s = 0; s < scan.sites.size(); ++s) {
        SCOPED_TRACE(s);
        const SharedSite& site = scan.sites[s];
        EXPECT_EQ(site.id, s);
        EXPECT_EQ(site.kind, expected[s].kind);
        EXPECT_EQ(site.variableName, expected[s].variable);
        EXPECT_EQ(site.line, expected[s].line);
        EXPECT_EQ(site.words, expected[s].words);
        EXPECT_EQ(site.offset, expected[s].offset);
    }
    EXPECT_EQ(scan.sites[3].instruction, scan.sites[4].instruction);

    std::string explicitLayout = layouts;
    explicitLayout.replace(explicitLayout.find("OpCapability Shader"), 19,
                           "OpCapability Shader\n OpCapability WorkgroupMemoryExplicitLayoutKHR");
    const SharedAccessScan laidOut =
        findSharedAccesses(SpirvModule::parse(assembleSpirv(explicitLayout.c_str()).words));
    EXPECT_TRUE(laidOut.notes.empty());
    EXPECT_EQ(laidOut.variables[2].words, 64u);
    ASSERT_EQ(laidOut.sites.size(), 5u);
    EXPECT_EQ(laidOut.sites[3].offset, (WordOffset{56, {}}));
    EXPECT_EQ(laidOut.sites[4].offset, (WordOffset{0, {{i, 8}}}));
}

// A pointer parameter stands for the one variable every call passes it (logical addressing passes
// whole variables), its accesses sites of that variable; one called with two variables cannot be
// placed, which is said, not silently left out.
TEST(SharedAccessSites, FollowsParametersToTheirVariable) {
    const SpirvCheck check = assembleSpirv(R"(
               OpCapability Shader
               OpMemoryModel Logical GLSL450
               OpEntryPoint GLCompute %main "main"
               OpExecutionMode %main LocalSize 1 1 1
               OpName %v "v"
       %void = OpTypeVoid
      %float = OpTypeFloat 32
        %ptr = OpTypePointer Workgroup %float
         %fn = OpTypeFunction %void
  %fnPointer = OpTypeFunction %void %ptr
        %one = OpConstant %float 1
          %v = OpVariable %ptr Workgroup
          %w = OpVariable %ptr Workgroup
     %helper = OpFunction %void None %fnPointer
          %p = OpFunctionParameter %ptr
          %h = OpLabel
               OpStore %p %one
               OpReturn
               OpFunctionEnd
       %both = OpFunction %void None %fnPointer
          %q = OpFunctionParameter %ptr
          %b = OpLabel
          %x = OpLoad %float %q
               OpReturn
               OpFunctionEnd
       %main = OpFunction %void None %fn
          %e = OpLabel
         %r1 = OpFunctionCall %void %helper %v
         %r2 = OpFunctionCall %void %both %v
         %r3 = OpFunctionCall %void %both %w
               OpStore %v %one
               OpReturn
               OpFunctionEnd
)");
    ASSERT_EQ(check.error, "");
    const SharedAccessScan scan = findSharedAccesses(SpirvModule::parse(check.words));
    ASSERT_EQ(scan.sites.size(), 2u);
    EXPECT_EQ(scan.sites[0].kind, SharedAccessKind::Store);
    EXPECT_EQ(scan.sites[0].variableName, "v");
    EXPECT_EQ(scan.sites[0].offset, WordOffset{});
    EXPECT_EQ(scan.sites[1].variableName, "v");
    ASSERT_EQ(scan.notes.size(), 1u);
    EXPECT_EQ(scan.notes[0], "load at instruction 22 left out: a pointer parameter called with "
                             "more than one pointer");
    // The helper's site is recorded with what the helper's own entry works out.
    EXPECT_EQ(instrumentSharedAccesses(check.words).error, "");
}

// The instrumented module still validates and keeps every access; each site's instruction is
// preceded by its recording, one atomic slot a site, under a branch on the recording groups, and
// an access with an index the run supplies is made under a branch on its bounds, an atomic count
// of the skipped ones beside it; the record buffer takes the binding past the module's own. A
// module that is not valid, or has no compute entry point, is refused with the reason.
TEST(AccessInstrumentation, RecordsEverySiteAndStaysValid) {
    const std::vector<std::uint32_t> words = assembleSpirv(layouts).words;
    const InstrumentedModule instrumented = instrumentSharedAccesses(words);
    ASSERT_EQ(instrumented.error, "");
    EXPECT_EQ(validateSpirv(instrumented.words), "");
    EXPECT_EQ(instrumented.recordBinding, 0u);
    const SpirvModule module = SpirvModule::parse(instrumented.words);
    const auto count = [&](std::uint32_t opcode) {
        return std::count_if(module.instructions.begin(), module.instructions.end(),
                             [&](const SpirvInstruction& i) { return i.opcode == opcode; });
    };
    // Five sites in four instructions (the copy is a load and a store): an atomic slot a site
    // beside the user's own atomic, a recording branch an instruction; lines 10, 12 and 13 index
    // by the lane, each guarded and counted, while the constant indices of line 11 and of the
    // copy's load lie inside their variables and need no guard.
    EXPECT_EQ(count(234), 5 + 1 + 3);
    EXPECT_EQ(count(247), 4 + 3);
    EXPECT_EQ(count(63), 1);
    // Read again, the sites are those of the module as it was.
    EXPECT_EQ(findSharedAccesses(module).sites.size(), instrumented.scan.sites.size());

    std::vector<std::uint32_t> broken = words;
    broken.resize(broken.size() - 1);
    EXPECT_NE(instrumentSharedAccesses(broken).error.find("not valid SPIR-V"), std::string::npos);
    const SpirvCheck fragment = assembleSpirv(R"(
               OpCapability Shader
               OpMemoryModel Logical GLSL450
               OpEntryPoint Fragment %main "main"
               OpExecutionMode %main OriginUpperLeft
       %void = OpTypeVoid
         %fn = OpTypeFunction %void
       %main = OpFunction %void None %fn
          %e = OpLabel
               OpReturn
               OpFunctionEnd
)");
    EXPECT_EQ(instrumentSharedAccesses(fragment.words).error,
              "the module has no compute shader entry point");
}

// Each record the pass writes puts every field where the record schema says, which is where its
// reader takes them from: the site's id at siteWord, the group above the lane at groupLaneWord,
// the execution count at executionWord, the call path at pathWord, read from the lane's
// variables. A writer and a reader that disagreed on a place would fail here or in the reader's
// own test.
TEST(AccessInstrumentation, WritesEveryFieldWhereTheSchemaSays) {
    const InstrumentedModule instrumented =
        instrumentSharedAccesses(assembleSpirv(transpose).words);
    ASSERT_EQ(instrumented.error, "");
    const SpirvModule module = SpirvModule::parse(instrumented.words);
    std::map<std::uint32_t, const SpirvInstruction*> defined;
    std::vector<const SpirvInstruction*> halves;
    std::uint32_t uvec4 = 0;
    for (const SpirvInstruction& i : module.instructions) {
        if (i.resultId() != 0) {
            defined[i.resultId()] = &i;
        }
        if (i.opcode == static_cast<std::uint32_t>(spv::Op::OpTypeVector) && i.operands[2] == 4) {
            uvec4 = i.operands[0];
        }
        if (i.opcode == static_cast<std::uint32_t>(spv::Op::OpCompositeConstruct) &&
            i.operands[0] == uvec4) {
            halves.push_back(&i);
        }
    }
    ASSERT_EQ(halves.size(), 2 * instrumented.scan.sites.size());
    const auto opcodeOf = [&](std::uint32_t id) {
        return defined.count(id) != 0 ? static_cast<spv::Op>(defined[id]->opcode) : spv::Op::OpNop;
    };
    using L = RecordSchema;
    for (std::size_t site = 0; site < instrumented.scan.sites.size(); ++site) {
        SCOPED_TRACE(site);
        std::vector<std::uint32_t> fields;
        for (const SpirvInstruction* half : {halves[2 * site], halves[2 * site + 1]}) {
            fields.insert(fields.end(), half->operands.begin() + 2, half->operands.end());
        }
        ASSERT_EQ(fields.size(), L::recordWords);
        ASSERT_EQ(opcodeOf(fields[L::siteWord]), spv::Op::OpConstant);
        EXPECT_EQ(defined[fields[L::siteWord]]->operands[2], site);
        EXPECT_EQ(opcodeOf(fields[L::groupLaneWord]), spv::Op::OpBitwiseOr);
        EXPECT_EQ(opcodeOf(fields[L::executionWord]), spv::Op::OpSelect);
        for (const std::uint32_t word :
             {L::iterationWord, L::contextWord, L::chainWord, L::pathWord}) {
            EXPECT_EQ(opcodeOf(fields[word]), spv::Op::OpLoad) << "word " << word;
        }
        // Each of the lane's variables in its own word.
        std::set<std::uint32_t> variables;
        for (const std::uint32_t word :
             {L::iterationWord, L::contextWord, L::chainWord, L::pathWord}) {
            variables.insert(defined[fields[word]]->operands[2]);
        }
        EXPECT_EQ(variables.size(), 4u);
    }
}

// #version 450
// layout(local_size_x = 64) in;
// layout(std430, binding = 0) buffer Data { float data[]; };
// shared float a[256];
// void main() {
//     uint i = gl_LocalInvocationIndex;
//     for (uint n = 0u; n < 4u; ++n) {     // line 7: the header leaves to its merge on false
//         a[n * 64u + i] = 1.0;
//     }
//     uint m = 0u;
//     do {
//         a[i] += 1.0;                     // in the loop's one block, its header (spirv-opt -O)
//         ++m;
//     } while (m < i);                     // line 14
//     barrier();
//     data[i] = a[i];
// }
const char* const loops = R"(
               OpCapability Shader
               OpMemoryModel Logical GLSL450
               OpEntryPoint GLCompute %main "main" %lii
               OpExecutionMode %main LocalSize 64 1 1
       %file = OpString "loops.comp"
               OpName %a "a"
               OpDecorate %lii BuiltIn LocalInvocationIndex
               OpDecorate %runtime ArrayStride 4
               OpMemberDecorate %Data 0 Offset 0
               OpDecorate %Data BufferBlock
               OpDecorate %data DescriptorSet 0
               OpDecorate %data Binding 0
       %void = OpTypeVoid
         %fn = OpTypeFunction %void
       %uint = OpTypeInt 32 0
%ptr_in_uint = OpTypePointer Input %uint
        %lii = OpVariable %ptr_in_uint Input
     %uint_0 = OpConstant %uint 0
     %uint_1 = OpConstant %uint 1
     %uint_4 = OpConstant %uint 4
    %uint_64 = OpConstant %uint 64
   %uint_256 = OpConstant %uint 256
   %uint_264 = OpConstant %uint 264
     %uint_2 = OpConstant %uint 2
       %bool = OpTypeBool
      %float = OpTypeFloat 32
    %float_1 = OpConstant %float 1
     %arrayT = OpTypeArray %float %uint_256
   %ptr_wg_a = OpTypePointer Workgroup %arrayT
          %a = OpVariable %ptr_wg_a Workgroup
%ptr_wg_float = OpTypePointer Workgroup %float
    %runtime = OpTypeRuntimeArray %float
       %Data = OpTypeStruct %runtime
   %ptr_data = OpTypePointer Uniform %Data
       %data = OpVariable %ptr_data Uniform
%ptr_u_float = OpTypePointer Uniform %float
       %main = OpFunction %void None %fn
      %entry = OpLabel
          %i = OpLoad %uint %lii
               OpBranch %forHeader
  %forHeader = OpLabel
          %n = OpPhi %uint %uint_0 %entry %nNext %forBody
               OpLine %file 7 0
       %more = OpULessThan %bool %n %uint_4
               OpLoopMerge %forMerge %forBody None
               OpBranchConditional %more %forBody %forMerge
    %forBody = OpLabel
         %n64 = OpIMul %uint %n %uint_64
       %index = OpIAdd %uint %n64 %i
      %stored = OpAccessChain %ptr_wg_float %a %index
               OpStore %stored %float_1
      %nNext = OpIAdd %uint %n %uint_1
               OpBranch %forHeader
   %forMerge = OpLabel
               OpBranch %doLoop
     %doLoop = OpLabel
          %m = OpPhi %uint %uint_0 %forMerge %mNext %doLoop
               OpLine %file 12 0
        %ai = OpAccessChain %ptr_wg_float %a %i
          %v = OpLoad %float %ai
         %v1 = OpFAdd %float %v %float_1
               OpStore %ai %v1
               OpLine %file 14 0
      %mNext = OpIAdd %uint %m %uint_1
      %again = OpULessThan %bool %mNext %i
               OpLoopMerge %doMerge %doLoop None
               OpBranchConditional %again %doLoop %doMerge
    %doMerge = OpLabel
               OpControlBarrier %uint_2 %uint_2 %uint_264
          %w = OpLoad %float %ai
        %out = OpAccessChain %ptr_u_float %data %uint_0 %i
               OpStore %out %w
               OpReturn
               OpFunctionEnd
)";

// Every loop counts its passes and is left at the budget; a loop whose one block holds its
// accesses is split after the counting, so that they are recorded too, and its second part
// becomes its continue target; the loops are named by their lines.
TEST(AccessInstrumentation, CountsEveryLoopAndKeepsItsBudget) {
    InstrumentOptions options;
    options.loopBudget = 777;
    const InstrumentedModule instrumented =
        instrumentSharedAccesses(assembleSpirv(loops).words, options);
    ASSERT_EQ(instrumented.error, "");
    EXPECT_TRUE(instrumented.scan.notes.empty()) << instrumented.scan.notes[0];
    EXPECT_EQ(instrumented.scan.sites.size(), 4u);
    ASSERT_EQ(instrumented.loops.size(), 2u);
    EXPECT_EQ(instrumented.loops[0].file, "loops.comp");
    EXPECT_EQ(instrumented.loops[0].line, 7);
    EXPECT_EQ(instrumented.loops[1].line, 14);
    EXPECT_EQ(instrumented.schema.loops, 2u);
    EXPECT_EQ(instrumented.schema.sites, 4u);
    const SpirvModule module = SpirvModule::parse(instrumented.words);
    std::uint32_t budget = 0;
    for (const SpirvInstruction& i : module.instructions) {
        if (i.opcode == static_cast<std::uint32_t>(spv::Op::OpConstant) && i.operands[2] == 777) {
            budget = i.operands[1];
        }
    }
    ASSERT_NE(budget, 0u);
    // Each header's pass over the budget, which its merge counts.
    EXPECT_EQ(std::count_if(module.instructions.begin(), module.instructions.end(),
                            [&](const SpirvInstruction& i) {
                                return i.opcode == static_cast<std::uint32_t>(
                                                       spv::Op::OpUGreaterThanEqual) &&
                                       i.operands[3] == budget;
                            }),
              2);
    // Every loop told not to unroll: llvmpipe would copy each site's recording into every pass.
    for (const SpirvInstruction& i : module.instructions) {
        if (i.opcode == static_cast<std::uint32_t>(spv::Op::OpLoopMerge)) {
            EXPECT_EQ(i.operands[2], static_cast<std::uint32_t>(spv::LoopControlMask::DontUnroll));
        }
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> headers;
    std::uint32_t label = 0;
    for (const SpirvInstruction& i : module.instructions) {
        if (i.opcode == static_cast<std::uint32_t>(spv::Op::OpLabel)) {
            label = i.operands[0];
        } else if (i.opcode == static_cast<std::uint32_t>(spv::Op::OpLoopMerge)) {
            headers.emplace_back(label, i.operands[1]);
        }
    }
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_NE(headers[1].first, headers[1].second);
}

// A module's words come back as they went in, from either byte order; what is not a module, or
// is cut inside an instruction, is refused with the reason; the validator names what is wrong.
TEST(SpirvModule, ReadsAndWritesItsOwnWords) {
    const std::vector<std::uint32_t> words = assembleSpirv(transpose).words;
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(SpirvModule::parse(words).words(), words);
    std::vector<std::uint32_t> swapped = words;
    for (std::uint32_t& w : swapped) {
        w = (w >> 24) | ((w >> 8) & 0xFF00u) | ((w << 8) & 0xFF0000u) | (w << 24);
    }
    EXPECT_EQ(SpirvModule::parse(swapped).words(), words);
    const std::string bytes(reinterpret_cast<const char*>(words.data()), words.size() * 4);
    EXPECT_EQ(SpirvModule::wordsOfBytes(bytes), words);
    EXPECT_THROW(SpirvModule::wordsOfBytes(bytes.substr(1)), SpirvError);

    // An instruction of three words with one of them there.
    std::vector<std::uint32_t> cut(words.begin(), words.begin() + 5);
    cut.push_back((3u << 16) | 17u);
    try {
        SpirvModule::parse(cut);
        ADD_FAILURE() << "a module cut short was read";
    } catch (const SpirvError& e) {
        EXPECT_NE(std::string(e.what()).find("cut short"), std::string::npos) << e.what();
    }
    EXPECT_THROW(SpirvModule::parse({1, 2, 3, 4, 5, 6}), SpirvError);
    EXPECT_THROW(SpirvModule::parse({0x07230203u}), SpirvError);

    // A store of a float constant into a uint pointer: the validator says so.
    std::string wrong = transpose;
    wrong.replace(wrong.find("OpStore %stored %float_1"), 24, "OpStore %stored %uint_1 ");
    const SpirvCheck mistyped = assembleSpirv(wrong);
    ASSERT_EQ(mistyped.error, "");
    EXPECT_NE(validateSpirv(mistyped.words), "");
    EXPECT_NE(assembleSpirv("OpNotAnInstruction").error, "");
}

} // namespace
} // namespace tessel
