#include "spirv/LoopCounting.h"

namespace tessel::instrument {
namespace {

// Two consecutive loop levels folded into one word: exact within the budget for loops nested two
// deep, a 32-bit fold beyond.
constexpr std::uint32_t foldFactor = 65537;

} // namespace

void LoopCounting::find() {
    std::map<std::uint32_t, std::string> strings;
    std::string file;
    int line = 0;
    std::uint32_t label = 0;
    for (std::size_t at = 0; at < c.module.instructions.size(); ++at) {
        const SpirvInstruction& i = c.module.instructions[at];
        if (i.opcode == op(Op::OpString) && !i.operands.empty()) {
            strings[i.operands[0]] = i.literalString(1);
        } else if (i.opcode == op(Op::OpLine) && i.operands.size() >= 2) {
            file = strings[i.operands[0]];
            line = static_cast<int>(i.operands[1]);
        } else if (i.opcode == op(Op::OpLabel)) {
            label = i.operands[0];
        } else if (i.opcode == op(Op::OpLoopMerge)) {
            LoopFacts loop = c.flow.loop(at, label);
            loop.file = file;
            loop.line = line;
            if (!loop.entries.empty()) {
                loops.push_back(std::move(loop));
            }
        }
    }
    c.result.schema.loops = static_cast<std::uint32_t>(loops.size());
    for (const LoopFacts& loop : loops) {
        c.result.loops.push_back({loop.file, loop.line});
    }
}
void LoopCounting::plan() {
    // llvmpipe unrolls short constant loops, copying every site's recording into each pass:
    // told not to, it compiles the module in a fraction of the time, to the same figures.
    for (const LoopFacts& loop : loops) {
        const SpirvInstruction& merge = c.module.instructions[loop.loopMerge];
        constexpr std::uint32_t unroll = 0x1;
        constexpr std::uint32_t dontUnroll = 0x2;
        // Only where no control with operands of its own is asked.
        if (merge.operands.size() == 3 && (merge.operands[2] & ~(unroll | dontUnroll)) == 0) {
            SpirvInstruction kept = merge;
            kept.operands[2] = dontUnroll;
            c.patches.replaced[loop.loopMerge] = kept;
        }
    }
    // A block that is one loop's merge and another's header restores before it counts.
    for (std::uint32_t l = 0; l < loops.size(); ++l) {
        planMerge(l);
    }
    std::vector<std::uint32_t> nexts;
    for (std::uint32_t l = 0; l < loops.size(); ++l) {
        nexts.push_back(planHeader(l));
    }
    for (std::uint32_t l = 0; l < loops.size(); ++l) {
        for (const std::uint32_t back : loops[l].backs) {
            const BlockFacts& block = c.flow.blocks.at(back);
            std::size_t at = block.terminator;
            const std::uint32_t before = c.module.instructions[at - 1].opcode;
            if (before == op(Op::OpSelectionMerge) || before == op(Op::OpLoopMerge)) {
                --at;
            }
            c.patches.before[at].push_back(
                make(Op::OpIAdd, {c.uint, nexts[l], loopValues[l].count, c.one}));
        }
    }
    // After the merges: a merge that is also a return block restores the loops' place before
    // the function gives back its caller's.
    planFrames();
}
void LoopCounting::planMerge(std::uint32_t l) {
    LoopValues values{c.module.newId(), c.module.newId(), c.module.newId(), c.module.newId(),
                      c.module.newId()};
    loopValues.push_back(values);
    const LoopFacts& loop = loops[l];
    const std::size_t at = c.flow.afterPhis(loop.merge);
    if (c.module.instructions[at].opcode == op(Op::OpUnreachable)) {
        return;
    }
    Code& out = c.patches.before[at];
    out.push_back(make(Op::OpStore, {c.outer, values.savedOuter}));
    out.push_back(make(Op::OpStore, {c.iteration, values.savedIteration}));
    out.push_back(make(Op::OpStore, {c.chain, values.savedChain}));
    c.bump(out, c.stamp);
    const std::uint32_t lanes =
        c.emitTo(out, Op::OpSelect, c.uint, {values.over, c.one, c.constant(0)});
    c.emitTo(
        out, Op::OpAtomicIAdd, c.uint,
        {c.word(out, c.constant(c.result.schema.loopWord(l))), c.device(), c.constant(0), lanes});
}

std::uint32_t LoopCounting::mixed(Code& out, std::uint32_t chainSoFar, std::uint32_t iterationAt) {
    std::uint32_t h =
        c.emitTo(out, Op::OpIAdd, c.uint,
                 {c.emitTo(out, Op::OpIMul, c.uint, {chainSoFar, c.constant(0x9E3779B1u)}),
                  c.emitTo(out, Op::OpIAdd, c.uint, {iterationAt, c.constant(0x632BE5ABu)})});
    for (const auto& [shift, factor] :
         {std::pair<std::uint32_t, std::uint32_t>{16, 0x85EBCA6Bu}, {13, 0xC2B2AE35u}}) {
        h = c.emitTo(out, Op::OpBitwiseXor, c.uint,
                     {h, c.emitTo(out, Op::OpShiftRightLogical, c.uint, {h, c.constant(shift)})});
        h = c.emitTo(out, Op::OpIMul, c.uint, {h, c.constant(factor)});
    }
    return c.emitTo(out, Op::OpBitwiseXor, c.uint,
                    {h, c.emitTo(out, Op::OpShiftRightLogical, c.uint, {h, c.constant(16)})});
}

// The header counts the lane's passes, keeps the loops around it, and leaves the loop at the
std::uint32_t LoopCounting::planHeader(std::uint32_t l) {
    const LoopFacts& loop = loops[l];
    const LoopValues& values = loopValues[l];
    const std::uint32_t next = c.module.newId();
    const std::uint32_t first = c.module.newId();
    const std::uint32_t lastOuter = c.module.newId();
    const std::uint32_t lastIteration = c.module.newId();
    const std::uint32_t lastChain = c.module.newId();
    const auto phi = [&](std::uint32_t type, std::uint32_t id, std::uint32_t entering,
                         std::uint32_t back) {
        std::vector<std::uint32_t> operands{type, id};
        for (const std::uint32_t p : loop.entries) {
            operands.insert(operands.end(), {entering, p});
        }
        for (const std::uint32_t p : loop.backs) {
            operands.insert(operands.end(), {back, p});
        }
        c.patches.phis[loop.headerAfterPhis].push_back(make(Op::OpPhi, std::move(operands)));
    };
    phi(c.boolType, first, c.trueValue, c.falseValue);
    phi(c.uint, values.count, c.constant(0), next);
    phi(c.uint, lastOuter, c.constant(0), values.savedOuter);
    phi(c.uint, lastIteration, c.constant(0), values.savedIteration);
    phi(c.uint, lastChain, c.constant(0), values.savedChain);
    Code& out = c.patches.before[loop.headerAfterPhis];
    const std::uint32_t nowOuter = c.emitTo(out, Op::OpLoad, c.uint, {c.outer});
    const std::uint32_t nowIteration = c.emitTo(out, Op::OpLoad, c.uint, {c.iteration});
    const std::uint32_t nowChain = c.emitTo(out, Op::OpLoad, c.uint, {c.chain});
    out.push_back(make(Op::OpSelect, {c.uint, values.savedOuter, first, nowOuter, lastOuter}));
    out.push_back(
        make(Op::OpSelect, {c.uint, values.savedIteration, first, nowIteration, lastIteration}));
    out.push_back(make(Op::OpSelect, {c.uint, values.savedChain, first, nowChain, lastChain}));
    // The fold is exact for two loop levels only; three or more (a helper's loops in a
    // caller's) can fold two places into one word. A hash of the whole chain of iterations
    // beside it keeps them apart: both would have to collide.
    out.push_back(
        make(Op::OpStore, {c.chain, mixed(out, values.savedChain, values.savedIteration)}));
    const std::uint32_t scaled =
        c.emitTo(out, Op::OpIMul, c.uint, {values.savedOuter, c.constant(foldFactor)});
    const std::uint32_t folded =
        c.emitTo(out, Op::OpIAdd, c.uint,
                 {c.emitTo(out, Op::OpIAdd, c.uint, {scaled, values.savedIteration}), c.one});
    out.push_back(make(Op::OpStore, {c.outer, folded}));
    out.push_back(make(Op::OpStore, {c.iteration, values.count}));
    c.bump(out, c.stamp);
    // The budget counts the lane's passes of every loop's header over the run, as llvmpipe's
    // own limit does, so that every loop is left before that limit cuts it unseen.
    const std::uint32_t passes = c.emitTo(out, Op::OpLoad, c.uint, {c.loopPasses});
    out.push_back(
        make(Op::OpStore, {c.loopPasses, c.emitTo(out, Op::OpIAdd, c.uint, {passes, c.one})}));
    const std::uint32_t over = values.over;
    out.push_back(make(Op::OpUGreaterThanEqual,
                       {c.boolType, over, passes, c.constant(c.options.loopBudget)}));
    budget(loop, over);
    return next;
}

void LoopCounting::budget(const LoopFacts& loop, std::uint32_t over) {
    const std::size_t at = loop.loopMerge + 1;
    const SpirvInstruction& branch = c.module.instructions[at];
    if (branch.opcode == op(Op::OpBranch) && branch.operands[0] != loop.merge) {
        c.patches.replaced[at] =
            make(Op::OpBranchConditional, {over, loop.merge, branch.operands[0]});
        return;
    }
    if (branch.opcode == op(Op::OpBranchConditional)) {
        const bool leavesOnFalse = branch.operands[2] == loop.merge;
        const bool leavesOnTrue = branch.operands[1] == loop.merge;
        if (leavesOnFalse || leavesOnTrue) {
            Code& out = c.patches.before[loop.loopMerge];
            const std::uint32_t condition =
                leavesOnTrue
                    ? c.emitTo(out, Op::OpLogicalOr, c.boolType, {branch.operands[0], over})
                    : c.emitTo(out, Op::OpLogicalAnd, c.boolType,
                               {branch.operands[0],
                                c.emitTo(out, Op::OpLogicalNot, c.boolType, {over})});
            SpirvInstruction changed = branch;
            changed.operands[0] = condition;
            c.patches.replaced[at] = std::move(changed);
            return;
        }
    }
    c.result.scan.notes.push_back("the loop at " + where(loop.file, loop.line) +
                                  " has no budget: its header branches to more than its body "
                                  "and its merge");
}
std::string LoopCounting::where(const std::string& file, int line) {
    return (file.empty() ? std::string("line ") : file + ":") + std::to_string(line);
}

void LoopCounting::planFrames() {
    struct Frame {
        std::uint32_t outer = 0;
        std::uint32_t iteration = 0;
        std::uint32_t chain = 0;
    };
    Frame frame;
    for (std::size_t at = 0; at < c.module.instructions.size(); ++at) {
        const SpirvInstruction& i = c.module.instructions[at];
        if (i.opcode == op(Op::OpFunction)) {
            Code& out = c.patches.before[bodyStart(c.module, at)];
            // Each entry counts its executions afresh.
            c.bump(out, c.stamp);
            frame.outer = c.emitTo(out, Op::OpLoad, c.uint, {c.outer});
            frame.iteration = c.emitTo(out, Op::OpLoad, c.uint, {c.iteration});
            frame.chain = c.emitTo(out, Op::OpLoad, c.uint, {c.chain});
        } else if (i.opcode == op(Op::OpReturn) || i.opcode == op(Op::OpReturnValue)) {
            Code& out = c.patches.before[at];
            out.push_back(make(Op::OpStore, {c.outer, frame.outer}));
            out.push_back(make(Op::OpStore, {c.iteration, frame.iteration}));
            out.push_back(make(Op::OpStore, {c.chain, frame.chain}));
        }
    }
}

} // namespace tessel::instrument
