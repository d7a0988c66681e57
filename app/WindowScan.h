#pragma once

#include "experiments/Choices.h"
#include "experiments/Pattern.h"
#include "experiments/ProgramCache.h"
#include "measure/DispatchClock.h"
#include "measure/Scan.h"
#include "measure/SeriesHistory.h"
#include "measure/Study.h"
#include "measure/StudyRow.h"

#include <memory>
#include <string>
#include <vector>

namespace tessel {

// The window's scan: the values asked for, one at a time, each measured until its answer stands
// by the sweep's stop rule or its pairs are spent; a value whose programs an earlier value has is
// not measured again but takes that one's measurement under its own value.
class WindowScan {
public:
    // A value is measured for this many pairs at most.
    static constexpr std::size_t mostPairs = 200;

    // The values of a request from the choices, or why they cannot be scanned, and what is said
    // where values share their programs.
    struct Plan {
        std::vector<Choices> values;
        // For each value, the first value with the same programs, which is measured for both.
        std::vector<std::size_t> measuredAs;
        std::vector<Pattern> patterns;
        ScanState state;
        // "not scanned: stride …"; empty when the scan can run.
        std::string refusal;
        // "stride does not reach …'s program: measured once for its 8 values"; empty for none.
        std::string note;
    };
    static Plan plan(const Choices& chosen, const ScanRequest& request);

    // Starts measuring the plan's first value, its points in `state` (which the chart reads and
    // which outlives the scan); the plan must have no refusal.
    WindowScan(Plan plan, ScanState& state, ProgramCache& programs, DispatchClock& clock,
               const RendererInfo& renderer);

    // The study of the value under way.
    Study& study() { return *current; }

    enum class Step { Measuring, NextValue, Done };
    // Takes the value under way's figures; once its answer stands, its row, and the next value
    // to measure, or Done after the last.
    Step advance();
    // The rows of the values done, in their order.
    const std::vector<StudyRow>& rows() const { return done; }
    std::vector<StudyRow> takeRows() { return std::move(done); }

private:
    void begin(std::size_t index);

    Plan planned;
    ScanState& scan;
    ProgramCache& programs;
    DispatchClock& clock;
    RendererInfo renderer;
    std::vector<StudyRow> done;
    std::unique_ptr<Study> current;
    std::size_t index = 0;
    std::vector<std::shared_ptr<ShaderProgram>> held;
};

} // namespace tessel
