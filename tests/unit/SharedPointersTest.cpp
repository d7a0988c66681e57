#include "inspect/InputValue.h"
#include "spirv/CallPaths.h"
#include "spirv/SharedAccessSites.h"
#include "spirv/SpirvModule.h"
#include "spirv/SpirvTools.h"

#include <gtest/gtest.h>
#include <spirv/unified1/spirv.hpp11>

#include <algorithm>
#include <string>
#include <vector>

namespace tessel {
namespace {

SpirvModule module(const char* text) {
    const SpirvCheck check = assembleSpirv(text);
    EXPECT_EQ(check.error, "");
    return SpirvModule::parse(check.words);
}

// shared vec3 v[8];  shared float a[8], b[8];  shared uint16_t h[16];
// struct S { vec4 p; float q; };  shared S s[4], t[4];
// void main() {
//     uint i = gl_LocalInvocationIndex;
//     v[i] = vec3(0);                  // line 5: through OpPtrAccessChain from v[0]
//     float x = v[i].y;                // line 6
//     (i < 4 ? a : b)[i] = 1.0;        // line 7: a variable chosen at run time (OpSelect)
//     uint16_t y = h[i];               // line 8: an element of 16 bits
//     t[i] = s[3];                     // line 9: a whole struct copied
// }
const char* const pointers = R"(
               OpCapability Shader
               OpCapability VariablePointers
               OpCapability Int16
               OpMemoryModel Logical GLSL450
               OpEntryPoint GLCompute %main "main" %lii
               OpExecutionMode %main LocalSize 8 1 1
       %file = OpString "pointers.comp"
               OpName %v "v"
               OpName %s "s"
               OpName %t "t"
               OpName %h "h"
               OpName %i "i"
               OpDecorate %lii BuiltIn LocalInvocationIndex
       %void = OpTypeVoid
         %fn = OpTypeFunction %void
       %bool = OpTypeBool
       %uint = OpTypeInt 32 0
     %ushort = OpTypeInt 16 0
      %float = OpTypeFloat 32
    %v3float = OpTypeVector %float 3
    %v4float = OpTypeVector %float 4
          %S = OpTypeStruct %v4float %float
%ptr_in_uint = OpTypePointer Input %uint
        %lii = OpVariable %ptr_in_uint Input
     %uint_0 = OpConstant %uint 0
     %uint_1 = OpConstant %uint 1
     %uint_3 = OpConstant %uint 3
     %uint_4 = OpConstant %uint 4
     %uint_8 = OpConstant %uint 8
    %uint_16 = OpConstant %uint 16
    %float_1 = OpConstant %float 1
      %zero3 = OpConstantNull %v3float
      %vArr = OpTypeArray %v3float %uint_8
      %fArr = OpTypeArray %float %uint_8
      %hArr = OpTypeArray %ushort %uint_16
      %sArr = OpTypeArray %S %uint_4
   %ptr_vArr = OpTypePointer Workgroup %vArr
   %ptr_fArr = OpTypePointer Workgroup %fArr
   %ptr_hArr = OpTypePointer Workgroup %hArr
   %ptr_sArr = OpTypePointer Workgroup %sArr
     %ptr_v3 = OpTypePointer Workgroup %v3float
  %ptr_float = OpTypePointer Workgroup %float
 %ptr_ushort = OpTypePointer Workgroup %ushort
      %ptr_S = OpTypePointer Workgroup %S
          %v = OpVariable %ptr_vArr Workgroup
          %a = OpVariable %ptr_fArr Workgroup
          %b = OpVariable %ptr_fArr Workgroup
          %h = OpVariable %ptr_hArr Workgroup
          %s = OpVariable %ptr_sArr Workgroup
          %t = OpVariable %ptr_sArr Workgroup
       %main = OpFunction %void None %fn
      %entry = OpLabel
          %i = OpLoad %uint %lii
               OpLine %file 5 0
         %v0 = OpAccessChain %ptr_v3 %v %uint_0
         %vi = OpPtrAccessChain %ptr_v3 %v0 %i
               OpStore %vi %zero3
               OpLine %file 6 0
         %vy = OpAccessChain %ptr_float %v %i %uint_1
          %x = OpLoad %float %vy
               OpLine %file 7 0
        %low = OpULessThan %bool %i %uint_4
     %chosen = OpSelect %ptr_fArr %low %a %b
         %ci = OpAccessChain %ptr_float %chosen %i
               OpStore %ci %float_1
               OpLine %file 8 0
         %hi = OpAccessChain %ptr_ushort %h %i
          %y = OpLoad %ushort %hi
               OpLine %file 9 0
         %to = OpAccessChain %ptr_S %t %i
       %from = OpAccessChain %ptr_S %s %uint_3
               OpCopyMemory %to %from
               OpReturn
               OpFunctionEnd
)";

// An OpPtrAccessChain over vec3 steps by the array's std430 stride (16 bytes), so that it and
// v[i] name the same words; a pointer chosen at run time is left out, said and counted as left
// out, never dropped unseen; a 16-bit element's offset is in bytes, its lane's word the one it
// lies in; a whole struct copied is its parts loaded, then its parts stored, each at most 128
// bits.
TEST(SharedPointers, AreFollowedOrSaid) {
    const SpirvModule m = module(pointers);
    const SharedAccessScan scan = findSharedAccesses(m);
    std::uint32_t i = 0;
    for (const SpirvInstruction& instruction : m.instructions) {
        if (instruction.opcode == 5 && instruction.literalString(1) == "i") {
            i = instruction.operands[0];
        }
    }
    ASSERT_EQ(scan.sites.size(), 7u);
    EXPECT_EQ(scan.sites[0].line, 5);
    EXPECT_EQ(scan.sites[0].offset, (WordOffset{0, {{i, 4}}}));
    EXPECT_EQ(scan.sites[0].words, 3u);
    EXPECT_EQ(scan.sites[1].offset, (WordOffset{1, {{i, 4}}}));
    const struct {
        SharedAccessKind kind;
        const char* variable;
        std::uint32_t constant;
        std::uint32_t words;
    } copy[] = {{SharedAccessKind::Load, "s", 24, 4},
                {SharedAccessKind::Load, "s", 28, 1},
                {SharedAccessKind::Store, "t", 0, 4},
                {SharedAccessKind::Store, "t", 4, 1}};
    for (std::size_t p = 0; p < 4; ++p) {
        SCOPED_TRACE(p);
        const SharedSite& site = scan.sites[3 + p];
        EXPECT_EQ(site.line, 9);
        EXPECT_EQ(site.kind, copy[p].kind);
        EXPECT_EQ(site.variableName, copy[p].variable);
        EXPECT_EQ(site.offset.constant, copy[p].constant);
        EXPECT_EQ(site.words, copy[p].words);
        EXPECT_EQ(site.offset.terms.empty(), p < 2);
    }
    const SharedSite& half = scan.sites[2];
    EXPECT_EQ(half.line, 8);
    EXPECT_EQ(half.variableName, "h");
    EXPECT_EQ(half.unitBytes, 1u);
    EXPECT_EQ(half.bytes, 2u);
    EXPECT_EQ(half.words, 1u);
    EXPECT_EQ(half.offset, (WordOffset{0, {{i, 2}}}));
    EXPECT_EQ(scan.leftOut, 1u);
    ASSERT_EQ(scan.notes.size(), 1u);
    EXPECT_EQ(scan.notes[0], "store at pointers.comp:7 left out: a pointer chosen at run time "
                             "(OpSelect), which the pass does not follow");
}

// %main calls %a twice and %b once; %b calls %a: three paths into %a, numbered 0 and 1 for
// main's two calls and 2 for the one through %b, each named by its calls.
const char* const calls = R"(
               OpCapability Shader
               OpMemoryModel Logical GLSL450
               OpEntryPoint GLCompute %main "main"
               OpExecutionMode %main LocalSize 1 1 1
       %file = OpString "calls.comp"
               OpName %main "main"
               OpName %a "put(u1;"
               OpName %b "twice("
       %void = OpTypeVoid
         %fn = OpTypeFunction %void
          %a = OpFunction %void None %fn
         %la = OpLabel
               OpReturn
               OpFunctionEnd
          %b = OpFunction %void None %fn
         %lb = OpLabel
               OpLine %file 4 0
         %c3 = OpFunctionCall %void %a
               OpReturn
               OpFunctionEnd
       %main = OpFunction %void None %fn
         %lm = OpLabel
               OpLine %file 10 0
         %c0 = OpFunctionCall %void %a
               OpLine %file 11 0
         %c1 = OpFunctionCall %void %b
               OpLine %file 12 0
         %c2 = OpFunctionCall %void %a
               OpReturn
               OpFunctionEnd
)";

TEST(CallPaths, NumberEveryPathIntoAFunction) {
    const SpirvModule m = module(calls);
    const CallPaths paths(m);
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    for (const CallSite& call : paths.calls()) {
        if (call.line == 11) {
            b = call.callee;
        } else if (call.line == 10) {
            a = call.callee;
        }
    }
    ASSERT_NE(a, 0u);
    EXPECT_EQ(paths.pathsInto(paths.entry()), 1u);
    EXPECT_EQ(paths.pathsInto(b), 1u);
    EXPECT_EQ(paths.pathsInto(a), 3u);
    EXPECT_EQ(paths.mostPaths(), 3u);
    std::vector<std::string> named;
    for (std::uint64_t id = 0; id < 3; ++id) {
        named.push_back(paths.describe(paths.path(a, id)));
    }
    std::sort(named.begin(), named.end());
    EXPECT_EQ(named, (std::vector<std::string>{"main:10", "main:11 > twice:4", "main:12"}));
    // Each call's step keeps the paths apart: the ids of main's own calls and of the nested one
    // are the steps along each path.
    for (const CallSite& call : paths.calls()) {
        if (call.callee == a && call.caller == paths.entry()) {
            EXPECT_EQ(paths.describe(paths.path(a, call.step)),
                      "main:" + std::to_string(call.line));
        }
    }
    EXPECT_TRUE(paths.path(paths.entry(), 0).empty());
    EXPECT_TRUE(paths.path(a, 3).empty());
    EXPECT_EQ(paths.functionName(a), "put");
}

// Every number is read one way, then as the type it sets: decimal (no leading zero, which
// would be octal) or 0x, a float only for a float; what does not fit the type is refused, never
// wrapped or taken as its bits.
TEST(InputValue, ReadsOneWayAndNeverWraps) {
    using T = BlockMember::Type;
    const struct {
        const char* text;
        T type;
        std::uint32_t word;
        const char* problem;
    } cases[] = {
        {"32", T::Uint, 32, ""},
        {"0x20", T::Uint, 32, ""},
        {"4294967295", T::Uint, 0xFFFFFFFFu, ""},
        {"-1", T::Int, 0xFFFFFFFFu, ""},
        {"-2147483648", T::Int, 0x80000000u, ""},
        {"2", T::Float, 0x40000000u, ""},
        {"0.5", T::Float, 0x3F000000u, ""},
        {"1", T::Other, 1, ""},
        {"4294967297", T::Uint, 0, "4294967297 does not fit a 32-bit unsigned integer"},
        {"99999999999", T::Int, 0, "99999999999 does not fit a 32-bit signed integer"},
        {"99999999999999999999999", T::Uint, 0,
         "99999999999999999999999 does not fit a 32-bit unsigned integer"},
        {"-1", T::Uint, 0, "-1 does not fit a 32-bit unsigned integer"},
        {"2147483648", T::Int, 0, "2147483648 does not fit a 32-bit signed integer"},
        {"2", T::Other, 0, "2 does not fit a boolean (0 or 1)"},
        {"1.5", T::Uint, 0, "1.5 is a float, and the value is a 32-bit unsigned integer"},
        {"010", T::Uint, 0, "'010' is not a number (a decimal or 0x integer, or a float)"},
        {"0x", T::Uint, 0, "'0x' is not a number (a decimal or 0x integer, or a float)"},
        {"two", T::Float, 0, "'two' is not a number (a decimal or 0x integer, or a float)"},
        {"1e99", T::Float, 0, "'1e99' is not a number (a decimal or 0x integer, or a float)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const InputWord got = inputWord(c.text, c.type);
        EXPECT_EQ(got.problem, c.problem);
        if (got.problem.empty()) {
            EXPECT_EQ(got.word, c.word);
        }
    }
}

// A SpecId that several constants carry (one for both sides of a square tile) sets them all.
TEST(Specialization, SetsEveryConstantOfTheId) {
    std::vector<std::uint32_t> words = assembleSpirv(R"(
               OpCapability Shader
               OpMemoryModel Logical GLSL450
               OpEntryPoint GLCompute %main "main"
               OpExecutionMode %main LocalSize 1 1 1
               OpDecorate %x SpecId 0
               OpDecorate %y SpecId 0
       %void = OpTypeVoid
         %fn = OpTypeFunction %void
       %uint = OpTypeInt 32 0
          %x = OpSpecConstant %uint 1
          %y = OpSpecConstant %uint 1
       %main = OpFunction %void None %fn
          %e = OpLabel
               OpReturn
               OpFunctionEnd
)")
                                           .words;
    EXPECT_TRUE(withSpecialization(words, {{0, 32}}).empty());
    int set = 0;
    for (const SpirvInstruction& i : SpirvModule::parse(words).instructions) {
        if (i.opcode == static_cast<std::uint32_t>(spv::Op::OpSpecConstant)) {
            EXPECT_EQ(i.operands[2], 32u);
            ++set;
        }
    }
    EXPECT_EQ(set, 2);
}

} // namespace
} // namespace tessel
