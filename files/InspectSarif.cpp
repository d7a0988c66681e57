#include "files/InspectSarif.h"

#include "platform/PrintableText.h"

#include "files/InspectReport.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace tessel {
namespace {

// A file's path as a URI reference: an absolute one as a file: URI, both with every character
// outside the unreserved set and '/' percent-encoded.
std::string uriOf(const std::string& path) {
    std::string uri = !path.empty() && path[0] == '/' ? "file://" : "";
    for (const char c : path) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) != 0 || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            uri += c;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", u);
            uri += escaped;
        }
    }
    return uri;
}

} // namespace

std::string inspectSarif(const Inspection& inspection, const std::string& programVersion) {
    using Json = nlohmann::ordered_json;
    Json rule = {
        {"id", "bank-conflict"},
        {"name", "SharedMemoryBankConflict"},
        {"shortDescription", {{"text", "Shared-memory bank conflict"}}},
        {"fullDescription",
         {{"text", "Lanes of one request touch distinct words in one bank of shared memory, so "
                   "the banks serve the request in more passes than its fewest."}}},
        {"defaultConfiguration", {{"level", "warning"}}}};
    Json results = Json::array();
    for (const SiteFigures& f : inspection.sites) {
        if (f.cost.worstDegree <= 1) {
            continue;
        }
        Json region = {{"startLine", std::max(f.site.line, 1)},
                       {"startColumn", std::max(f.site.column, 1)}};
        Json result = {
            {"ruleId", "bank-conflict"},
            {"ruleIndex", 0},
            {"level", sarifLevelOf(f.cost.worstDegree)},
            {"message", {{"text", conflictMessage(f)}}},
            {"locations", Json::array({{{"physicalLocation",
                                         {{"artifactLocation", {{"uri", uriOf(f.site.file)}}},
                                          {"region", region}}}}})},
            {"properties",
             {{"variable", f.site.variableName},
              {"kind", sharedAccessKindName(f.site.kind)},
              {"requests", f.cost.requests},
              {"worstDegree", f.cost.worstDegree},
              {"meanPasses", f.cost.meanPasses()},
              {"excessPasses", f.cost.excessPasses()}}}};
        // A helper's site names the calls that reached it, the innermost first, as a
        // compiler's "called from" notes do.
        if (!f.callSites.empty()) {
            Json related = Json::array();
            for (auto call = f.callSites.rbegin(); call != f.callSites.rend(); ++call) {
                related.push_back({{"id", static_cast<int>(related.size())},
                                   {"message", {{"text", "called from here"}}},
                                   {"physicalLocation",
                                    {{"artifactLocation", {{"uri", uriOf(call->file)}}},
                                     {"region", {{"startLine", std::max(call->line, 1)}}}}}});
            }
            result["relatedLocations"] = related;
            result["properties"]["call"] = f.call;
        }
        results.push_back(std::move(result));
    }
    // What the figures leave out (a loop left at its budget, an access skipped, records lost)
    // goes with them, so that a reader of the log alone knows they are partial.
    Json notifications = Json::array();
    for (const std::string& note : inspection.notes) {
        notifications.push_back({{"level", "warning"}, {"message", {{"text", printable(note)}}}});
    }
    const Json invocation = {{"executionSuccessful", true},
                             {"toolExecutionNotifications", notifications},
                             {"properties", {{"partial", inspection.partial}}}};
    const Json log = {{"$schema",
                       "https://docs.oasis-open.org/sarif/sarif/v2.1.0/errata01/os/schemas/"
                       "sarif-schema-2.1.0.json"},
                      {"version", "2.1.0"},
                      {"runs", Json::array({{{"tool",
                                              {{"driver",
                                                {{"name", "bank-conflicts"},
                                                 {"version", programVersion},
                                                 {"rules", Json::array({rule})}}}}},
                                             {"invocations", Json::array({invocation})},
                                             {"results", results}}})}};
    // A name that is not UTF-8 stands only in URIs, which are percent-encoded; anything else
    // that slipped through is replaced, never a failed log.
    return log.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

const char* sarifLevelOf(int degree) {
    return degree >= 8 ? "error" : degree >= 3 ? "warning" : "note";
}

} // namespace tessel
