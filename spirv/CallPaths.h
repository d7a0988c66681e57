#pragma once

#include "spirv/SpirvModule.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tessel {

// One OpFunctionCall reachable from the entry point: where it stands, who calls whom, and what it
// adds to the caller's path id to make the callee's.
struct CallSite {
    std::size_t instruction = 0;
    std::uint32_t caller = 0;
    std::uint32_t callee = 0;
    std::string file;
    int line = 0;
    std::uint64_t step = 0;
};

// The call paths from the entry point to every function, numbered so that a lane's path is one
// integer: 0 in the entry point, and a call adds its step to the caller's id. The steps follow
// from counting the paths into each function (SPIR-V has no recursion, so the calls form a DAG):
// the paths into a callee are numbered call site by call site, each site's block after the
// last's. The id of a path into F is below pathsInto(F), and a path id names its call sites.
class CallPaths {
public:
    explicit CallPaths(const SpirvModule& module);

    std::uint32_t entry() const { return entryPoint; }
    const std::vector<CallSite>& calls() const { return sites; }
    std::uint64_t pathsInto(std::uint32_t function) const;
    // The most paths into one function.
    std::uint64_t mostPaths() const;
    // The call sites of path `id` into `function`, the entry point's first; empty for the entry
    // point's own path or an id that names none.
    std::vector<const CallSite*> path(std::uint32_t function, std::uint64_t id) const;
    // "main:23 > put:7": each call site as its caller's name and line.
    std::string describe(const std::vector<const CallSite*>& path) const;
    // The function's name in the source, without the parameter types a compiler adds.
    std::string functionName(std::uint32_t function) const;

private:
    std::uint32_t entryPoint = 0;
    std::vector<CallSite> sites;
    std::map<std::uint32_t, std::uint64_t> paths;
    std::map<std::uint32_t, std::string> names;
};

} // namespace tessel
