#pragma once

#include "experiments/RequestModel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessel {

// Where a site's accesses come from: a table kernel's load, numbered in the order a thread makes
// them, or a place in a shader's source (line and column from 1; 0 where unknown) and the calls
// that led there ("main:23 > put:7", each call site by its caller and line; empty for the entry
// point's own).
struct SiteOrigin {
    std::optional<std::size_t> load;
    std::string file;
    int line = 0;
    int column = 0;
    std::string call;

    bool operator==(const SiteOrigin& o) const {
        return load == o.load && file == o.file && line == o.line && column == o.column &&
               call == o.call;
    }
};

// One place that accesses shared memory: what it does, and the words of the element each lane
// touches there.
struct AccessSite {
    std::size_t id = 0;
    AccessKind kind = AccessKind::Load;
    // 1 to 4 consecutive 4-byte words a lane: no access moves more than 128 bits a lane.
    int words = 1;
    SiteOrigin origin;

    bool operator==(const AccessSite& o) const {
        return id == o.id && kind == o.kind && words == o.words && origin == o.origin;
    }
};

// The lanes of one wave of one work group that made one access of a site together. Lane i is
// thread wave · waveLanes + i of the work group.
struct TraceRequest {
    std::size_t site = 0;
    std::uint32_t workGroup = 0;
    std::uint32_t wave = 0;
    std::vector<LaneTouch> lanes;
    // How many times before the wave's lanes made this site's access: its loop iteration.
    std::uint32_t iteration = 0;
};

// The accesses to shared memory of some waves of some work groups, from any source: the
// closed-form model of the table's kernels, their recording, an instrumented shader. Requests are
// in the order each wave made them; a request's site is an index into sites.
struct AccessTrace {
    // The lanes of one request.
    int waveLanes = 32;
    // The threads of a work group: a lane past them does not exist.
    std::uint32_t threads = 0;
    std::vector<AccessSite> sites;
    std::vector<TraceRequest> requests;

    // The shape a request of site s is analysed with.
    AccessShape shapeOf(const AccessSite& site) const {
        return {site.words * 32, site.kind, waveLanes};
    }
};

// The trace a recording that keeps each thread's first words in order, but not their sites, gives
// of the accesses `expected` says the threads make: each thread's records go to the requests it
// takes part in, in order. used[t] counts the records of thread t taken, across calls for one
// recording wave by wave; a thread short of records leaves the rest of its accesses empty.
AccessTrace tracedLike(const AccessTrace& expected,
                       const std::vector<std::vector<std::uint32_t>>& firstWordsByThread,
                       std::vector<std::size_t>& used);

// Where two traces first differ, "lane 3, load 17" (the thread and its access, counted from 1),
// or "" where every request touches the same words.
std::string firstDifference(const AccessTrace& expected, const AccessTrace& actual);
// The first record tracedLike left untaken, "lane 3, load 4097" as above, or "" where it took
// every one: a thread that made more accesses than expected.
std::string firstRecordLeft(const std::vector<std::vector<std::uint32_t>>& firstWordsByThread,
                            const std::vector<std::size_t>& used);

} // namespace tessel
