#include "app/WindowScan.h"

#include "app/RunEnvironment.h"
#include "experiments/ValueRange.h"

namespace tessel {
namespace {

// A value's answer stands as a sweep row's does.
constexpr double answerPrecision = 0.02;
constexpr int leastRuns = 10;
// The most values one scan takes.
constexpr std::int64_t mostValues = 256;

// The values of the range typed, each a choice that can be built, or why they are none.
std::string scanValues(const Choices& chosen, const ScanRequest& request, WindowScan::Plan& plan) {
    // "×2" as the sweep's "x2".
    std::string step = request.step;
    if (step.rfind("\xc3\x97", 0) == 0) {
        step = "x" + step.substr(2);
    }
    const std::string text = request.from + ":" + request.to + ":" + step;
    const RangeParse parsed = parseRange(text);
    if (!parsed.range) {
        return "'" + text + "': " + parsed.error;
    }
    if (parsed.range->count() > mostValues) {
        return std::to_string(parsed.range->count()) + " values; at most " +
               std::to_string(mostValues);
    }
    for (const std::int32_t value : parsed.range->values()) {
        if (request.variable == ScanVariable::Width && (value < 1 || value > maxLocalSize)) {
            return std::to_string(value) + " is not 1 to 1024";
        }
        const Choices c = withScanValue(chosen, request.variable, value);
        if (const std::string fault = c.blockingFault(); !fault.empty()) {
            return std::to_string(value) + ": " + fault;
        }
        ScanPoint point;
        point.value = value;
        plan.state.points.push_back(point);
        plan.values.push_back(c);
    }
    return "";
}

bool samePrograms(const std::pair<ProgramRequest, ProgramRequest>& a,
                  const std::pair<ProgramRequest, ProgramRequest>& b) {
    return a.first.kernel == b.first.kernel && a.first.parameters == b.first.parameters &&
           a.second.kernel == b.second.kernel && a.second.parameters == b.second.parameters;
}

} // namespace

WindowScan::Plan WindowScan::plan(const Choices& chosen, const ScanRequest& request) {
    Plan plan;
    plan.state.variable = request.variable;
    const std::string name = scanVariableName(request.variable);
    if (const std::string refusal = scanValues(chosen, request, plan); !refusal.empty()) {
        plan.refusal = "not scanned: " + name + " " + refusal;
        return plan;
    }
    // A value whose programs an earlier value has already is measured once, for both.
    std::vector<std::pair<ProgramRequest, ProgramRequest>> programsOf;
    std::size_t distinct = 0;
    for (const Choices& c : plan.values) {
        const Pattern p = c.pattern();
        const Pattern r = p.reference();
        const std::pair<ProgramRequest, ProgramRequest> these{
            {p.kernel, programParameters(p.kernel, p.parameters)},
            {r.kernel, programParameters(r.kernel, r.parameters)}};
        std::size_t first = 0;
        while (first < programsOf.size() && !samePrograms(programsOf[first], these)) {
            ++first;
        }
        distinct += first == programsOf.size() ? 1 : 0;
        plan.measuredAs.push_back(first);
        programsOf.push_back(these);
        plan.patterns.push_back(p);
    }
    if (distinct < plan.values.size()) {
        plan.note = name + " does not reach " + kernelInfo(chosen.kernel).name + "'s program: " +
                    (distinct == 1 ? std::string("measured once")
                                   : std::to_string(distinct) + " programs measured") +
                    " for its " + std::to_string(plan.values.size()) + " values";
    }
    return plan;
}

WindowScan::WindowScan(Plan plan, ScanState& state, ProgramCache& programs, DispatchClock& clock,
                       const RendererInfo& renderer)
    : planned(std::move(plan)), scan(state), programs(programs), clock(clock), renderer(renderer) {
    scan = planned.state;
    begin(0);
}

void WindowScan::begin(std::size_t value) {
    index = value;
    scan.current = value;
    const Choices& c = planned.values[value];
    const Pattern pattern = c.pattern();
    current = std::make_unique<Study>(pattern, clock);
    current->typedIndex = c.expression;
    current->limitPairs(mostPairs);
    const auto kernel = programs.program({pattern.kernel, pattern.parameters});
    const Pattern reference = pattern.reference();
    const auto referenceProgram = pattern.isOwnReference()
                                      ? kernel
                                      : programs.program({reference.kernel, reference.parameters});
    current->usePrograms(kernel->name(), referenceProgram->name(), {kernel, referenceProgram});
    held = {kernel, referenceProgram};
}

WindowScan::Step WindowScan::advance() {
    const TimingSeries& series = current->series();
    ScanPoint& point = scan.points[index];
    point.ratio = series.ratio();
    point.runs = static_cast<int>(series.kernelSamples().size());
    const bool answered = StopRule{answerPrecision, leastRuns}.stands(point.ratio, point.runs);
    if (!answered && point.runs < static_cast<int>(mostPairs) && current->measurable()) {
        return Step::Measuring;
    }
    point.done = true;
    StudyRow row = current->row();
    stampEnvironment(row, renderer);
    done.push_back(row);
    std::size_t next = index + 1;
    // Values measured with an earlier one take its measurement, under their own value.
    for (; next < planned.values.size() && planned.measuredAs[next] != next; ++next) {
        const std::size_t first = planned.measuredAs[next];
        ScanPoint& same = scan.points[next];
        const ScanPoint& measuredPoint = scan.points[first];
        same.ratio = measuredPoint.ratio;
        same.runs = measuredPoint.runs;
        same.done = true;
        StudyRow copy = done[first];
        const Choices& c = planned.values[next];
        copy.base = c.baseIndex;
        copy.stride = c.stride;
        if (copy.width) {
            copy.width = c.width.value;
        }
        done.push_back(copy);
    }
    if (next >= planned.values.size()) {
        scan.current.reset();
        return Step::Done;
    }
    begin(next);
    return Step::NextValue;
}

} // namespace tessel
