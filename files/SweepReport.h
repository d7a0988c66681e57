#pragma once

#include "platform/OutputFile.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessel {

// One combination of a sweep: the kernel, its parameters, what the model predicts and the kernel
// recorded, and its timings against the conflict-free reference.
struct SweepRow {
    std::string kernel;
    std::int32_t base = 0;
    std::int32_t stride = 0;
    std::uint32_t sharedSize = 0;
    std::uint32_t localSize = 0;
    int banks = 16;
    int predictedDegree = 0;
    int recordedDegree = 0;
    // Pairs of dispatches timed; 0 when no work group runs.
    int runs = 0;
    // Empty when nothing was timed (no work group runs).
    std::optional<double> medianMs;
    std::optional<double> minMs;
    std::optional<double> maxMs;
    std::optional<double> referenceMedianMs;
    // Empty when the reference median is zero or nothing was timed.
    std::optional<double> ratio;
    // Empty where the driver has no shader clock or the kernel no clock variant.
    std::optional<double> cyclesPerLoad;
    std::string renderer;
    // Work groups dispatched: shared size divided by local size, remainder dropped.
    std::uint32_t groups = 0;
    // Passes per load over all of the kernel's loads, from the model.
    double meanPasses = 0.0;
    // The ratio's 95 % interval; empty with too few runs for one.
    std::optional<double> ratioLow;
    std::optional<double> ratioHigh;
    std::optional<double> referenceCyclesPerLoad;
    std::string driver;
    std::string glVersion;
    std::string programVersion;
    // The custom kernels' index as typed and the block's row width; empty for the other kernels.
    std::string expression;
    std::optional<std::uint32_t> width;
};

// The column names, in order, of the CSV header and of each JSON object.
const std::vector<std::string>& sweepColumns();

// Each row's fields as text, in column order; empty optionals are empty fields.
std::vector<std::string> sweepFields(const SweepRow& row);
std::string sweepCsvHeader();
std::string sweepCsvRow(const SweepRow& row);
void to_json(nlohmann::json& json, const SweepRow& row);
// One row as an element of the JSON array, indented to sit in it; empty optionals are null.
std::string sweepJsonObject(const SweepRow& row);
// A JSON array of the rows, one object each.
std::string sweepJson(const std::vector<SweepRow>& rows);

// The sweep's JSON file, a whole array after every row: each row overwrites only the closing
// bracket, so a row costs the same however many came before. The text equals sweepJson of the
// rows so far.
class SweepJsonFile {
public:
    // Creates or truncates the file and writes an empty array; throws naming the file.
    explicit SweepJsonFile(const std::string& path);
    void add(const SweepRow& row);

private:
    OutputFile file;
    std::size_t rows = 0;
};
// The header and rows as aligned columns for a terminal, each line ending in a line feed.
std::string sweepTableHeader();
std::string sweepTableRow(const SweepRow& row);

} // namespace tessel
