#include "spirv/AccessRecording.h"

namespace tessel::instrument {

void AccessRecording::plan() {
    std::uint32_t function = 0;
    for (std::size_t at = 0; at < c.module.instructions.size(); ++at) {
        const SpirvInstruction& i = c.module.instructions[at];
        if (i.opcode == op(Op::OpFunction)) {
            function = i.operands[1];
            entryOf[function] = entryValues(c.patches.before[bodyStart(c.module, at)]);
        } else if ((i.opcode == op(Op::OpReturn) || i.opcode == op(Op::OpReturnValue)) &&
                   function == c.paths.entry()) {
            laneCount(c.patches.before[at], entryOf[function]);
        }
        functionAt.push_back(function);
    }
}

AccessRecording::FunctionValues AccessRecording::entryValues(Code& out) {
    const auto scalarOf = [&](const BuiltinInput& b, std::uint32_t component) {
        return c.builtinValue(out, b, component);
    };
    FunctionValues values;
    const std::uint32_t gx = scalarOf(c.groupId, 0);
    const std::uint32_t gy = scalarOf(c.groupId, 1);
    const std::uint32_t gz = scalarOf(c.groupId, 2);
    const std::uint32_t nx = scalarOf(c.groups, 0);
    const std::uint32_t ny = scalarOf(c.groups, 1);
    const std::uint32_t row =
        c.emitTo(out, Op::OpIAdd, c.uint, {gy, c.emitTo(out, Op::OpIMul, c.uint, {ny, gz})});
    values.group =
        c.emitTo(out, Op::OpIAdd, c.uint, {gx, c.emitTo(out, Op::OpIMul, c.uint, {nx, row})});
    const auto headerWord = [&](std::uint32_t w) {
        return c.emitTo(out, Op::OpLoad, c.uint, {c.word(out, c.constant(w))});
    };
    values.recording = c.emitTo(out, Op::OpULessThan, c.boolType,
                                {values.group, headerWord(RecordSchema::recordGroupsWord)});
    values.capacity = headerWord(RecordSchema::capacityWord);
    values.lane = scalarOf(c.laneIndex, 0);
    return values;
}

void AccessRecording::laneCount(Code& out, const FunctionValues& values) {
    const std::uint32_t threads = c.constant(c.options.threads);
    const std::uint32_t index =
        c.emitTo(out, Op::OpIAdd, c.uint,
                 {c.emitTo(out, Op::OpIMul, c.uint, {values.group, threads}), values.lane});
    const std::uint32_t mine =
        c.emitTo(out, Op::OpIAdd, c.uint, {index, c.constant(c.result.schema.laneCountWord(0))});
    const std::uint32_t at =
        c.emitTo(out, Op::OpSelect, c.uint,
                 {values.recording, mine, c.constant(c.result.schema.headerWords() - 1)});
    out.push_back(
        make(Op::OpStore, {c.word(out, at), c.emitTo(out, Op::OpLoad, c.uint, {c.recordsMade})}));
}

void AccessRecording::record(Code& out, std::size_t at, const SitePlace& s) {
    const FunctionValues& f = entryOf[functionAt[at]];
    const std::uint32_t siteId = c.constant(static_cast<std::uint32_t>(s.site->id));
    const std::uint32_t count =
        c.emitTo(out, Op::OpAccessChain, c.elementPrivate, {c.counts, siteId});
    const std::uint32_t seen =
        c.emitTo(out, Op::OpAccessChain, c.elementPrivate, {c.stamps, siteId});
    const std::uint32_t now = c.emitTo(out, Op::OpLoad, c.uint, {c.stamp});
    const std::uint32_t same =
        c.emitTo(out, Op::OpIEqual, c.boolType, {c.emitTo(out, Op::OpLoad, c.uint, {seen}), now});
    const std::uint32_t before =
        c.emitTo(out, Op::OpSelect, c.uint,
                 {same, c.emitTo(out, Op::OpLoad, c.uint, {count}), c.constant(0)});
    out.push_back(make(Op::OpStore, {count, c.emitTo(out, Op::OpIAdd, c.uint, {before, c.one})}));
    out.push_back(make(Op::OpStore, {seen, now}));
    c.bump(out, c.recordsMade);
    // No branch here: a site's code stays one block, which the driver's compiler takes in time
    // linear in the sites. The count of attempts that cannot wrap is the lanes' own.
    const std::uint32_t slot = c.emitTo(
        out, Op::OpAtomicIAdd, c.uint,
        {c.word(out, c.constant(RecordSchema::slotWord)), c.device(), c.constant(0), c.one});
    const std::uint32_t capacity = f.capacity;
    const std::uint32_t fits = c.emitTo(out, Op::OpULessThan, c.boolType, {slot, capacity});
    // Past the capacity, into the spare record at its end, never read.
    const std::uint32_t kept = c.emitTo(out, Op::OpSelect, c.uint, {fits, slot, capacity});
    const std::uint32_t first = c.emitTo(out, Op::OpIMul, c.uint, {kept, c.constant(2)});
    const std::uint32_t offset =
        s.inside == 0 ? s.offset
                      : c.emitTo(out, Op::OpSelect, c.uint,
                                 {s.inside, s.offset, c.constant(RecordSchema::outside)});
    using L = RecordSchema;
    std::uint32_t fields[L::recordWords] = {};
    fields[L::siteWord] = siteId;
    fields[L::groupLaneWord] =
        c.emitTo(out, Op::OpBitwiseOr, c.uint,
                 {c.emitTo(out, Op::OpShiftLeftLogical, c.uint, {f.group, c.constant(L::laneBits)}),
                  f.lane});
    fields[L::offsetWord] = offset;
    fields[L::iterationWord] = c.emitTo(out, Op::OpLoad, c.uint, {c.iteration});
    fields[L::contextWord] = c.emitTo(out, Op::OpLoad, c.uint, {c.outer});
    fields[L::chainWord] = c.emitTo(out, Op::OpLoad, c.uint, {c.chain});
    fields[L::executionWord] = before;
    fields[L::pathWord] = c.emitTo(out, Op::OpLoad, c.uint, {c.callPath});
    const std::uint32_t low = c.emitTo(out, Op::OpCompositeConstruct, c.recordVector,
                                       {fields[0], fields[1], fields[2], fields[3]});
    const std::uint32_t high = c.emitTo(out, Op::OpCompositeConstruct, c.recordVector,
                                        {fields[4], fields[5], fields[6], fields[7]});
    const std::uint32_t second = c.emitTo(out, Op::OpIAdd, c.uint, {first, c.one});
    for (const auto& [half, index] : {std::pair{low, first}, std::pair{high, second}}) {
        const std::uint32_t pointer =
            c.emitTo(out, Op::OpAccessChain, c.recordInBuffer, {c.recordVariable, c.one, index});
        out.push_back(make(Op::OpStore, {pointer, half}));
    }
}

// The sites of one instruction: where they land, their records in the recording groups, and

} // namespace tessel::instrument
