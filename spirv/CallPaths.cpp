#include "spirv/CallPaths.h"

#include <spirv/unified1/spirv.hpp11>

#include <algorithm>
#include <functional>
#include <set>

namespace tessel {
namespace {

constexpr std::uint32_t op(spv::Op o) {
    return static_cast<std::uint32_t>(o);
}

} // namespace

CallPaths::CallPaths(const SpirvModule& module) {
    std::map<std::uint32_t, std::string> strings;
    std::map<std::uint32_t, std::vector<CallSite>> callsOf;
    std::uint32_t function = 0;
    std::string file;
    int line = 0;
    for (std::size_t at = 0; at < module.instructions.size(); ++at) {
        const SpirvInstruction& i = module.instructions[at];
        const auto& o = i.operands;
        if (i.opcode == op(spv::Op::OpEntryPoint) && o.size() >= 2 && entryPoint == 0 &&
            o[0] == static_cast<std::uint32_t>(spv::ExecutionModel::GLCompute)) {
            entryPoint = o[1];
        } else if (i.opcode == op(spv::Op::OpName) && o.size() >= 2) {
            names[o[0]] = i.literalString(1);
        } else if (i.opcode == op(spv::Op::OpString) && o.size() >= 2) {
            strings[o[0]] = i.literalString(1);
        } else if (i.opcode == op(spv::Op::OpLine) && o.size() >= 2) {
            file = strings[o[0]];
            line = static_cast<int>(o[1]);
        } else if (i.opcode == op(spv::Op::OpNoLine) || isBlockTerminator(i.opcode)) {
            file.clear();
            line = 0;
        } else if (i.opcode == op(spv::Op::OpFunction) && o.size() >= 2) {
            function = o[1];
        } else if (i.opcode == op(spv::Op::OpFunctionCall) && o.size() >= 3) {
            callsOf[function].push_back({at, function, o[2], file, line, 0});
        }
    }
    // Callers before callees: the reverse of a depth-first post-order from the entry point.
    std::vector<std::uint32_t> order;
    std::set<std::uint32_t> seen;
    const std::function<void(std::uint32_t)> visit = [&](std::uint32_t f) {
        if (!seen.insert(f).second) {
            return;
        }
        for (const CallSite& call : callsOf[f]) {
            visit(call.callee);
        }
        order.push_back(f);
    };
    if (entryPoint != 0) {
        visit(entryPoint);
        paths[entryPoint] = 1;
    }
    std::reverse(order.begin(), order.end());
    for (const std::uint32_t f : order) {
        for (CallSite call : callsOf[f]) {
            std::uint64_t& into = paths[call.callee];
            call.step = into;
            // Saturating: a count past 2^63 is as unusable as one past 2^32.
            into = std::min<std::uint64_t>(into + paths[f], std::uint64_t(1) << 62);
            sites.push_back(call);
        }
    }
}

std::uint64_t CallPaths::pathsInto(std::uint32_t function) const {
    const auto at = paths.find(function);
    return at == paths.end() ? 0 : at->second;
}

std::uint64_t CallPaths::mostPaths() const {
    std::uint64_t most = 0;
    for (const auto& [function, count] : paths) {
        most = std::max(most, count);
    }
    return most;
}

std::vector<const CallSite*> CallPaths::path(std::uint32_t function, std::uint64_t id) const {
    std::vector<const CallSite*> out;
    while (function != entryPoint) {
        const CallSite* through = nullptr;
        for (const CallSite& call : sites) {
            if (call.callee == function && call.step <= id &&
                id - call.step < pathsInto(call.caller)) {
                through = &call;
                break;
            }
        }
        if (through == nullptr) {
            return {};
        }
        out.push_back(through);
        id -= through->step;
        function = through->caller;
    }
    std::reverse(out.begin(), out.end());
    return out;
}

std::string CallPaths::functionName(std::uint32_t function) const {
    const auto at = names.find(function);
    if (at == names.end()) {
        return "%" + std::to_string(function);
    }
    return at->second.substr(0, at->second.find('('));
}

std::string CallPaths::describe(const std::vector<const CallSite*>& path) const {
    std::string text;
    for (const CallSite* call : path) {
        text += (text.empty() ? "" : " > ") + functionName(call->caller) + ":" +
                std::to_string(call->line);
    }
    return text;
}

} // namespace tessel
