#include "files/StudyColumns.h"

#include "files/Csv.h"

namespace tessel {
namespace {

nlohmann::json jsonOf(const std::optional<double>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

nlohmann::json jsonOf(const std::optional<int>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

std::string textOf(const std::optional<int>& value) {
    return value ? std::to_string(*value) : std::string();
}

std::optional<double> ratioLow(const StudyRow& r) {
    return r.ratio.hasInterval ? std::optional<double>(r.ratio.low) : std::nullopt;
}

std::optional<double> ratioHigh(const StudyRow& r) {
    return r.ratio.hasInterval ? std::optional<double>(r.ratio.high) : std::nullopt;
}

std::optional<double> ratioOf(const StudyRow& r) {
    return r.ratio.valid ? std::optional<double>(r.ratio.ratio) : std::nullopt;
}

// Both exports, the sweep's alone, the window's alone.
constexpr bool both[] = {true, true};
constexpr bool sweepOnly[] = {true, false};
constexpr bool windowOnly[] = {false, true};

#define TESSEL_COLUMN(name, where, textOf, jsonOfRow)                                              \
    StudyColumn {                                                                                  \
        name, where[0], where[1], [](const StudyRow& r) -> std::string { return textOf; },         \
            [](const StudyRow& r) -> nlohmann::json { return jsonOfRow; }                          \
    }

} // namespace

const std::vector<StudyColumn>& studyColumns() {
    static const std::vector<StudyColumn> columns = {
        TESSEL_COLUMN("kernel", both, r.kernel, r.kernel),
        TESSEL_COLUMN("base", both, std::to_string(r.base), r.base),
        TESSEL_COLUMN("stride", both, std::to_string(r.stride), r.stride),
        TESSEL_COLUMN("shared_size", both, std::to_string(r.sharedSize), r.sharedSize),
        TESSEL_COLUMN("local_size", both, std::to_string(r.localSize), r.localSize),
        TESSEL_COLUMN("banks", both, std::to_string(r.banks), r.banks),
        TESSEL_COLUMN("predicted_degree", both, textOf(r.predictedDegree),
                      jsonOf(r.predictedDegree)),
        TESSEL_COLUMN("recorded_degree", sweepOnly, textOf(r.recordedDegree),
                      jsonOf(r.recordedDegree)),
        TESSEL_COLUMN("runs", both, std::to_string(r.runs), r.runs),
        TESSEL_COLUMN("median_ms", both, exportNumber(r.medianMs), jsonOf(r.medianMs)),
        TESSEL_COLUMN("min_ms", both, exportNumber(r.minMs), jsonOf(r.minMs)),
        TESSEL_COLUMN("max_ms", both, exportNumber(r.maxMs), jsonOf(r.maxMs)),
        TESSEL_COLUMN("reference_median_ms", both, exportNumber(r.referenceMedianMs),
                      jsonOf(r.referenceMedianMs)),
        TESSEL_COLUMN("ratio", both, exportNumber(ratioOf(r)), jsonOf(ratioOf(r))),
        TESSEL_COLUMN("cycles_per_load", both, exportNumber(r.cyclesPerLoad),
                      jsonOf(r.cyclesPerLoad)),
        TESSEL_COLUMN("renderer", both, r.renderer, r.renderer),
        TESSEL_COLUMN("groups", both, std::to_string(r.groups), r.groups),
        TESSEL_COLUMN("mean_passes", both, exportNumber(r.meanPasses), jsonOf(r.meanPasses)),
        TESSEL_COLUMN("ratio_low", both, exportNumber(ratioLow(r)), jsonOf(ratioLow(r))),
        TESSEL_COLUMN("ratio_high", both, exportNumber(ratioHigh(r)), jsonOf(ratioHigh(r))),
        TESSEL_COLUMN("reference_cycles_per_load", both, exportNumber(r.referenceCyclesPerLoad),
                      jsonOf(r.referenceCyclesPerLoad)),
        TESSEL_COLUMN("driver", both, r.driver, r.driver),
        TESSEL_COLUMN("gl_version", both, r.glVersion, r.glVersion),
        TESSEL_COLUMN("program_version", sweepOnly, r.programVersion, r.programVersion),
        TESSEL_COLUMN("expression", both, r.expression,
                      r.expression.empty() ? nlohmann::json(nullptr)
                                           : nlohmann::json(r.expression)),
        TESSEL_COLUMN("width", both, r.width ? std::to_string(*r.width) : std::string(),
                      r.width ? nlohmann::json(*r.width) : nlohmann::json(nullptr)),
        TESSEL_COLUMN("element_bits", both, std::to_string(r.elementBits), r.elementBits),
        TESSEL_COLUMN("access", both, r.access, r.access),
        TESSEL_COLUMN("wave", both, std::to_string(r.wave), r.wave),
        TESSEL_COLUMN("min_passes", both, exportNumber(r.minPasses), jsonOf(r.minPasses)),
        TESSEL_COLUMN("steps", windowOnly, std::to_string(r.steps), r.steps),
        TESSEL_COLUMN("step_median_ms", windowOnly, exportNumber(r.stepMedianMs),
                      jsonOf(r.stepMedianMs)),
        TESSEL_COLUMN("step_min_ms", windowOnly, exportNumber(r.stepMinMs), jsonOf(r.stepMinMs)),
        TESSEL_COLUMN("step_max_ms", windowOnly, exportNumber(r.stepMaxMs), jsonOf(r.stepMaxMs)),
        TESSEL_COLUMN("step_average_ms", windowOnly, exportNumber(r.stepAverageMs),
                      jsonOf(r.stepAverageMs)),
    };
    return columns;
}

#undef TESSEL_COLUMN

std::vector<Column<StudyRow>> exportColumns(RowExport where) {
    std::vector<Column<StudyRow>> columns;
    for (const StudyColumn& column : studyColumns()) {
        if (where == RowExport::Sweep ? column.inSweep : column.inWindow) {
            columns.push_back({column.name, column.text, column.json});
        }
    }
    return columns;
}

std::vector<std::string> columnNames(RowExport where) {
    std::vector<std::string> names;
    for (const StudyColumn& column : studyColumns()) {
        if (where == RowExport::Sweep ? column.inSweep : column.inWindow) {
            names.emplace_back(column.name);
        }
    }
    return names;
}

std::vector<std::string> columnFields(const StudyRow& row, RowExport where) {
    std::vector<std::string> fields;
    for (const StudyColumn& column : studyColumns()) {
        if (where == RowExport::Sweep ? column.inSweep : column.inWindow) {
            fields.push_back(column.text(row));
        }
    }
    return fields;
}

} // namespace tessel
