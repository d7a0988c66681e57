#include "spirv/BoundsGuard.h"

namespace tessel::instrument {

BoundsGuard::BoundsGuard(InstrumentContext& c) : c(c) {
    for (const SharedVariable& v : c.result.scan.variables) {
        variableWords[v.id] = v.words;
    }
}

SitePlace BoundsGuard::place(Code& out, const SharedSite& site) {
    SitePlace values{&site, c.constant(site.offset.constant), 0};
    for (const OffsetTerm& term : site.offset.terms) {
        const std::uint32_t scaled =
            c.emitTo(out, Op::OpIMul, c.uint, {c.asUint(out, term.index), c.constant(term.stride)});
        values.offset = c.emitTo(out, Op::OpIAdd, c.uint, {values.offset, scaled});
    }
    // In the offset's unit: words, or bytes for a part of 8 or 16 bits.
    const bool inBytes = site.unitBytes == 1;
    const std::uint32_t size =
        inBytes ? variableWords[site.variable] * 4 : variableWords[site.variable];
    const std::uint32_t part = inBytes ? site.bytes : site.words;
    const std::uint32_t offset = values.offset;
    if (inBytes) {
        values.offset = c.emitTo(out, Op::OpShiftRightLogical, c.uint, {offset, c.constant(2)});
    }
    if (size == 0 || (site.offset.terms.empty() && site.offset.constant + part <= size)) {
        return values;
    }
    // Term by term, so that no product can wrap round into the variable.
    values.inside = size >= part ? c.emitTo(out, Op::OpULessThanEqual, c.boolType,
                                            {offset, c.constant(size - part)})
                                 : c.falseValue;
    for (const OffsetTerm& term : site.offset.terms) {
        if (term.stride == 0) {
            continue;
        }
        const std::uint32_t fits =
            c.emitTo(out, Op::OpULessThanEqual, c.boolType,
                     {c.asUint(out, term.index), c.constant((size - 1) / term.stride)});
        values.inside = c.emitTo(out, Op::OpLogicalAnd, c.boolType, {values.inside, fits});
    }
    return values;
}

std::uint32_t BoundsGuard::guard(Code& out, const SpirvInstruction& instruction,
                                 const std::vector<SitePlace>& places) {
    std::uint32_t inside = 0;
    for (const SitePlace& s : places) {
        if (s.inside != 0) {
            inside = inside == 0 ? s.inside
                                 : c.emitTo(out, Op::OpLogicalAnd, c.boolType, {inside, s.inside});
        }
    }
    SpirvInstruction access = instruction;
    if (inside == 0) {
        out.push_back(std::move(access));
        return 0;
    }
    const std::uint32_t perform = c.module.newId();
    const std::uint32_t skip = c.module.newId();
    const std::uint32_t done = c.module.newId();
    out.push_back(make(Op::OpSelectionMerge, {done, 0}));
    out.push_back(make(Op::OpBranchConditional, {inside, perform, skip}));
    out.push_back(make(Op::OpLabel, {perform}));
    const std::uint32_t resultId = access.resultId();
    const std::uint32_t resultType = access.resultType();
    const std::uint32_t performed = resultId != 0 ? c.module.newId() : 0;
    if (resultId != 0) {
        access.operands[1] = performed;
    }
    out.push_back(std::move(access));
    out.push_back(make(Op::OpBranch, {done}));
    out.push_back(make(Op::OpLabel, {skip}));
    for (const SitePlace& s : places) {
        if (s.inside != 0) {
            const std::uint32_t skipped =
                c.emitTo(out, Op::OpSelect, c.uint, {s.inside, c.constant(0), c.one});
            const auto site = static_cast<std::uint32_t>(s.site->id);
            c.emitTo(out, Op::OpAtomicIAdd, c.uint,
                     {c.word(out, c.constant(c.result.schema.skippedWord(site))), c.device(),
                      c.constant(0), skipped});
        }
    }
    out.push_back(make(Op::OpBranch, {done}));
    out.push_back(make(Op::OpLabel, {done}));
    if (resultId != 0) {
        out.push_back(make(Op::OpPhi,
                           {resultType, resultId, performed, perform, c.nullOf(resultType), skip}));
    }
    return done;
}

} // namespace tessel::instrument
