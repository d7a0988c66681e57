#include "files/InspectReport.h"

#include "files/Csv.h"
#include "files/PathJson.h"

namespace tessel {
namespace {

using Row = SiteFigures;

nlohmann::json optionalJson(bool has, std::uint32_t value) {
    return has ? nlohmann::json(value) : nlohmann::json(nullptr);
}

std::string optionalText(bool has, std::uint32_t value) {
    return has ? std::to_string(value) : std::string();
}

int columnOf(const SharedSite& site) {
    return site.column > 0 ? site.column : 1;
}

std::vector<Column<Row>> columns() {
    return {
        {"file", [](const Row& r) { return r.site.file; },
         [](const Row& r) { return pathJson(r.site.file); }},
        {"line", [](const Row& r) { return std::to_string(r.site.line); },
         [](const Row& r) { return nlohmann::json(r.site.line); }},
        {"column", [](const Row& r) { return std::to_string(columnOf(r.site)); },
         [](const Row& r) { return nlohmann::json(columnOf(r.site)); }},
        {"site", [](const Row& r) { return std::to_string(r.site.id); },
         [](const Row& r) { return nlohmann::json(r.site.id); }},
        {"variable", [](const Row& r) { return r.site.variableName; },
         [](const Row& r) { return nlohmann::json(r.site.variableName); }},
        {"kind", [](const Row& r) { return std::string(sharedAccessKindName(r.site.kind)); },
         [](const Row& r) { return nlohmann::json(sharedAccessKindName(r.site.kind)); }},
        {"element_bits", [](const Row& r) { return std::to_string(8 * r.site.bytes); },
         [](const Row& r) { return nlohmann::json(8 * r.site.bytes); }},
        {"requests", [](const Row& r) { return std::to_string(r.cost.requests); },
         [](const Row& r) { return nlohmann::json(r.cost.requests); }},
        {"worst_degree", [](const Row& r) { return std::to_string(r.cost.worstDegree); },
         [](const Row& r) { return nlohmann::json(r.cost.worstDegree); }},
        {"mean_passes", [](const Row& r) { return exportNumber(r.cost.meanPasses()); },
         [](const Row& r) { return nlohmann::json(r.cost.meanPasses()); }},
        {"min_passes", [](const Row& r) { return exportNumber(r.cost.meanFewestPasses()); },
         [](const Row& r) { return nlohmann::json(r.cost.meanFewestPasses()); }},
        {"excess_passes", [](const Row& r) { return std::to_string(r.cost.excessPasses()); },
         [](const Row& r) { return nlohmann::json(r.cost.excessPasses()); }},
        {"excess_share", [](const Row& r) { return exportNumber(r.excessShare); },
         [](const Row& r) { return nlohmann::json(r.excessShare); }},
        {"worst_group", [](const Row& r) { return optionalText(r.hasWorst, r.worstGroup); },
         [](const Row& r) { return optionalJson(r.hasWorst, r.worstGroup); }},
        {"worst_wave", [](const Row& r) { return optionalText(r.hasWorst, r.worstWave); },
         [](const Row& r) { return optionalJson(r.hasWorst, r.worstWave); }},
        {"worst_iteration", [](const Row& r) { return optionalText(r.hasWorst, r.worstIteration); },
         [](const Row& r) { return optionalJson(r.hasWorst, r.worstIteration); }},
        {"call", [](const Row& r) { return r.call; },
         [](const Row& r) { return nlohmann::json(r.call); }},
    };
}

// The file, a path that can be long, last at the terminal, so that the numbers line up.
std::vector<TableColumn> terminal() {
    return {{"line", 5},
            {"column", 6},
            {"site", 4},
            {"variable", 12},
            {"kind", 6},
            {"element_bits", 12},
            {"requests", 8},
            {"worst_degree", 12},
            {"mean_passes", 11},
            {"min_passes", 10},
            {"excess_passes", 13},
            {"excess_share", 12},
            {"worst_group", 11},
            {"worst_wave", 10},
            {"worst_iteration", 15},
            {"call", 16},
            {"file", 0}};
}

// A person reading the table gets the figures to four significant digits.
std::vector<std::string> shortened(const Row& row, std::vector<std::string> fields) {
    // By name: a column moved in the table must not shorten its neighbour.
    static const std::vector<Column<Row>> all = columns();
    const auto set = [&](const char* name, double value) {
        for (std::size_t at = 0; at < all.size() && at < fields.size(); ++at) {
            if (all[at].name == name) {
                char text[32];
                std::snprintf(text, sizeof text, "%.4g", value);
                fields[at] = text;
            }
        }
    };
    set("mean_passes", row.cost.meanPasses());
    set("min_passes", row.cost.meanFewestPasses());
    set("excess_share", row.excessShare);
    return fields;
}

} // namespace

const ColumnTable<SiteFigures>& inspectTable() {
    static const ColumnTable<SiteFigures> table(columns(), terminal(), shortened);
    return table;
}

std::string conflictMessage(const SiteFigures& f) {
    const SharedSite& s = f.site;
    const char* kind = s.kind == SharedAccessKind::Store    ? "store to"
                       : s.kind == SharedAccessKind::Atomic ? "atomic on"
                                                            : "load from";
    const std::string figures = " (" + std::to_string(f.cost.worstPasses) + " passes where " +
                                std::to_string(f.cost.worstFewest) + " would do, " +
                                std::to_string(f.cost.requests) + " requests)";
    // Atomics on one word wait for each other: said as such, not as a bank conflict.
    if (s.kind == SharedAccessKind::Atomic && f.worstWordDegree < f.cost.worstDegree) {
        const std::string updates = std::to_string(f.cost.worstDegree) + " serialised updates";
        return (f.worstWordDegree > 1
                    ? updates + " in one bank (a " + std::to_string(f.worstWordDegree) +
                          "-way bank conflict among their words)"
                    : updates + " of one word") +
               " in '" + s.variableName + "'" + figures;
    }
    return std::to_string(f.cost.worstDegree) + "-way bank conflict on " + kind + " '" +
           s.variableName + "'" + figures;
}

std::vector<std::string> inspectDiagnostics(const Inspection& inspection) {
    std::vector<std::string> lines;
    for (const SiteFigures& f : inspection.sites) {
        if (f.cost.worstDegree <= 1) {
            continue;
        }
        const SharedSite& s = f.site;
        lines.push_back((s.file.empty() ? std::string("<module>") : s.file) + ":" +
                        std::to_string(s.line) + ":" + std::to_string(columnOf(s)) +
                        ": warning: " + conflictMessage(f) + " [bank-conflict]");
        // The calls that reached it, innermost first, as GCC's "in function inlined from".
        for (auto call = f.callSites.rbegin(); call != f.callSites.rend(); ++call) {
            lines.push_back((call->file.empty() ? std::string("<module>") : call->file) + ":" +
                            std::to_string(call->line) + ":1: note: called from here");
        }
    }
    return lines;
}

int worstDegreeOf(const Inspection& inspection) {
    int worst = 0;
    for (const SiteFigures& f : inspection.sites) {
        worst = std::max(worst, f.cost.worstDegree);
    }
    return worst;
}

} // namespace tessel
