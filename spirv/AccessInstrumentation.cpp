#include "spirv/AccessInstrumentation.h"

#include "spirv/AccessRecording.h"
#include "spirv/BoundsGuard.h"
#include "spirv/CallPathCounting.h"
#include "spirv/InstrumentContext.h"
#include "spirv/LoopCounting.h"
#include "spirv/SpirvTools.h"

namespace tessel {
namespace instrument {
namespace {

// The pass in stages over one patch list: loop counting, call paths and access recording plan
// their code, then one walk over the module writes it, each site's instruction recorded and
// guarded in place.
class Instrumenter {
public:
    Instrumenter(SpirvModule& module, const InstrumentOptions& options, InstrumentedModule& result)
        : c(module, options, result), loops(c), recording(c), guard(c) {}

    void run() {
        loops.find();
        c.declare();
        loops.plan();
        recording.plan();
        planCallPaths(c);
        emit();
        c.finish();
    }

private:
    // The sites of one instruction: where they land, their records in the recording groups, and
    // the access itself only where every index lies inside its variable.
    void instrument(Code& out, std::size_t at, const std::vector<const SharedSite*>& sites) {
        std::vector<SitePlace> places;
        for (const SharedSite* site : sites) {
            places.push_back(guard.place(out, *site));
        }
        const std::uint32_t recordLabel = c.module.newId();
        const std::uint32_t recorded = c.module.newId();
        out.push_back(make(Op::OpSelectionMerge, {recorded, 0}));
        out.push_back(
            make(Op::OpBranchConditional, {recording.recording(at), recordLabel, recorded}));
        out.push_back(make(Op::OpLabel, {recordLabel}));
        for (const SitePlace& s : places) {
            recording.record(out, at, s);
        }
        out.push_back(make(Op::OpBranch, {recorded}));
        out.push_back(make(Op::OpLabel, {recorded}));
        lastLabel = recorded;
        if (const std::uint32_t done = guard.guard(out, c.module.instructions[at], places)) {
            lastLabel = done;
        }
    }

    void emit() {
        std::map<std::size_t, std::vector<const SharedSite*>> sitesAt;
        for (const SharedSite& site : c.result.scan.sites) {
            sitesAt[site.instruction].push_back(&site);
        }
        // A header block with sites in it is split after its counting: the sites' branches
        // cannot stand between the loop's merge instruction and the header's start.
        std::map<std::size_t, const LoopFacts*> splitAt;
        std::set<std::size_t> moved;
        for (const LoopFacts& loop : loops.found()) {
            const auto first = sitesAt.lower_bound(loop.headerAfterPhis);
            if (first != sitesAt.end() && first->first < loop.loopMerge) {
                splitAt[loop.headerAfterPhis] = &loop;
                moved.insert(loop.loopMerge);
            }
        }
        Code out;
        out.reserve(c.module.instructions.size() * 3);
        // Each split block's first label and the label that now ends it, for the phis after it.
        std::map<std::uint32_t, std::uint32_t> endsIn;
        std::uint32_t originalLabel = 0;
        for (std::size_t at = 0; at < c.module.instructions.size(); ++at) {
            for (auto* planned : {&c.patches.phis, &c.patches.before}) {
                if (const auto found = planned->find(at); found != planned->end()) {
                    out.insert(out.end(), found->second.begin(), found->second.end());
                }
            }
            const SpirvInstruction& instruction = c.module.instructions[at];
            if (instruction.opcode == op(Op::OpLabel)) {
                originalLabel = instruction.operands[0];
            }
            if (const auto split = splitAt.find(at); split != splitAt.end()) {
                // A loop that was its own continue target goes on from the header's second part.
                const std::uint32_t rest = c.module.newId();
                const std::size_t mergeAt = split->second->loopMerge;
                const auto planned = c.patches.replaced.find(mergeAt);
                SpirvInstruction merge = planned != c.patches.replaced.end()
                                             ? planned->second
                                             : c.module.instructions[mergeAt];
                if (merge.operands[1] == split->second->header) {
                    merge.operands[1] = rest;
                }
                out.push_back(std::move(merge));
                out.push_back(make(Op::OpBranch, {rest}));
                out.push_back(make(Op::OpLabel, {rest}));
                endsIn[originalLabel] = rest;
            }
            if (moved.count(at)) {
                continue;
            }
            if (const auto here = sitesAt.find(at); here != sitesAt.end()) {
                instrument(out, at, here->second);
                endsIn[originalLabel] = lastLabel;
                continue;
            }
            const auto changed = c.patches.replaced.find(at);
            out.push_back(changed != c.patches.replaced.end() ? changed->second : instruction);
        }
        // A block split in two now reaches its successors from its last part.
        for (SpirvInstruction& instruction : out) {
            if (instruction.opcode != op(Op::OpPhi)) {
                continue;
            }
            for (std::size_t parent = 3; parent < instruction.operands.size(); parent += 2) {
                if (const auto moved = endsIn.find(instruction.operands[parent]);
                    moved != endsIn.end()) {
                    instruction.operands[parent] = moved->second;
                }
            }
        }
        c.module.instructions = std::move(out);
    }

    InstrumentContext c;
    LoopCounting loops;
    AccessRecording recording;
    BoundsGuard guard;
    std::uint32_t lastLabel = 0;
};

} // namespace
} // namespace instrument

InstrumentedModule instrumentSharedAccesses(const std::vector<std::uint32_t>& words,
                                            const InstrumentOptions& options) {
    InstrumentedModule result;
    if (const std::string invalid = validateSpirv(words); !invalid.empty()) {
        result.error = "the module is not valid SPIR-V: " + invalid;
        return result;
    }
    SpirvModule module = SpirvModule::parse(words);
    result.scan = findSharedAccesses(module);
    const bool compute = std::any_of(
        module.instructions.begin(), module.instructions.end(), [](const SpirvInstruction& i) {
            return i.opcode == instrument::op(spv::Op::OpEntryPoint) && !i.operands.empty() &&
                   i.operands[0] == static_cast<std::uint32_t>(spv::ExecutionModel::GLCompute);
        });
    if (!compute) {
        result.error = "the module has no compute shader entry point";
        return result;
    }
    for (const SpirvInstruction& i : module.instructions) {
        if (i.opcode == instrument::op(spv::Op::OpDecorate) && i.operands.size() >= 3 &&
            i.operands[1] == static_cast<std::uint32_t>(spv::Decoration::Binding)) {
            result.recordBinding = std::max(result.recordBinding, i.operands[2] + 1);
        }
    }
    result.paths.emplace(module);
    if (result.paths->mostPaths() > 0xFFFFFFFFu) {
        result.error = "the shader has more than 2^32 call paths into one function, more than a "
                       "record can name";
        return result;
    }
    result.schema = options.schema;
    result.schema.sites = static_cast<std::uint32_t>(result.scan.sites.size());
    result.schema.lanes = options.recordGroups * options.threads;
    instrument::Instrumenter(module, options, result).run();
    result.words = module.words();
    if (const std::string invalid = validateSpirv(result.words); !invalid.empty()) {
        result.error =
            "the instrumented module does not validate (a fault of this tool's): " + invalid;
        result.words.clear();
    }
    return result;
}

} // namespace tessel
