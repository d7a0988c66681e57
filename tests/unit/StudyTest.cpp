#include "measure/Study.h"
#include "measure/ScanModels.h"

#include "ScriptedClock.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace tessel {
namespace {

constexpr float unlimited = std::numeric_limits<float>::infinity();

Pattern nBodyAtStride(std::int32_t stride) {
    Pattern p;
    p.kernel = Kernel::NBodyGeneralized;
    p.parameters.stride = stride;
    return p;
}

// Whether every sample lies in [low, low + 1): the scripted clock's times for one program.
bool allFrom(const std::vector<float>& samples, double low) {
    for (const float ms : samples) {
        if (ms < low || ms >= low + 1.0) {
            return false;
        }
    }
    return !samples.empty();
}

// The reference's warning shows the digits that set its passes apart from the fewest ("1.00
// passes" read as conflict-free), and a reference that reads no shared memory has none.
TEST(StudyReference, WarnsWithTheDigitsThatShowTheDifferenceAndNeverForBuffers) {
    struct Case {
        double passes;
        double fewest;
        const char* text;
    };
    const Case cases[] = {
        {1.0037, 1.0, "not conflict-free at these sizes: 1.004 passes a load on average"},
        {1.5, 1.0, "not conflict-free at these sizes: 1.50 passes a load on average"},
        {2.004, 2.0,
         "not conflict-free at these sizes: 2.004 passes a load on average, 2.00 at the least"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(notConflictFreeText(c.passes, c.fewest), c.text);
    }
    Pattern shared;
    shared.kernel = Kernel::NBodyGeneralized;
    shared.parameters.sharedSize = 4095;
    shared.parameters.localSize = 256;
    shared.banks = 16;
    Pattern buffer = shared;
    buffer.kernel = Kernel::BufferGeneralized;
    ScriptedClock clock(1, 1, 1);
    const Study onShared(shared, clock);
    const Study onBuffer(buffer, clock);
    EXPECT_FALSE(onShared.referenceConflictFree()) << onShared.referencePasses();
    EXPECT_TRUE(onShared.referenceReadsShared());
    EXPECT_FALSE(onBuffer.referenceReadsShared());
    EXPECT_TRUE(onBuffer.referenceConflictFree()) << onBuffer.referencePasses();
}

// Two studies measured in one loop take whole steps in turns, each on its own clock and with its
// own programs, also when steps are interrupted between pairs: neither study's series ever holds
// the other's dispatches, and each gets every other step.
TEST(StudyTurns, TwoStudiesTakeWholeStepsInTurn) {
    ScriptedClock clockA(3, 4, 1);
    ScriptedClock clockB(5, 2, 2);
    Study a(nBodyAtStride(1), clockA);
    Study b(nBodyAtStride(2), clockB);
    a.usePrograms(7, 9);
    b.usePrograms(11, 13);
    StudyTurns turns;
    turns.add(a);
    turns.add(b);
    std::vector<const Study*> order;
    int asked = 0;
    const auto interrupted = [&asked](bool) { return ++asked % 3 == 0; };
    while (order.size() < 12) {
        const Study* before = turns.current();
        if (turns.advance(5, unlimited, interrupted)) {
            order.push_back(before);
        }
    }
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(order[i], i % 2 == 0 ? &a : &b) << "step " << i;
    }
    for (Study* study : {&a, &b}) {
        study->engine().collect(true);
    }
    EXPECT_TRUE(allFrom(a.series().kernelSamples(), 7.0));
    EXPECT_TRUE(allFrom(a.series().referenceSamples(), 9.0));
    EXPECT_TRUE(allFrom(b.series().kernelSamples(), 11.0));
    EXPECT_TRUE(allFrom(b.series().referenceSamples(), 13.0));
    EXPECT_EQ(a.series().kernelSamples().size(), 30u);
    EXPECT_EQ(b.series().kernelSamples().size(), 30u);
}

// A study that cannot take a step (no programs yet, no work group to run) leaves every turn to
// the others; a removed one takes none; with none left there is nothing to measure.
TEST(StudyTurns, OnlyStudiesThatCanMeasureTakeTurns) {
    ScriptedClock clockA(4, 0);
    ScriptedClock clockB(4, 0);
    ScriptedClock clockC(4, 0);
    Study a(nBodyAtStride(1), clockA);
    Pattern empty = nBodyAtStride(1);
    empty.parameters.sharedSize = 16;
    empty.parameters.localSize = 64;
    Study noGroups(empty, clockB);
    Study unbuilt(nBodyAtStride(3), clockC);
    a.usePrograms(7, 9);
    noGroups.usePrograms(11, 13);
    StudyTurns turns;
    for (Study* study : {&unbuilt, &noGroups, &a}) {
        turns.add(*study);
    }
    for (int step = 0; step < 4; ++step) {
        EXPECT_EQ(turns.current(), &a);
        EXPECT_TRUE(turns.advance(2, unlimited));
    }
    EXPECT_TRUE(noGroups.series().kernelSamples().empty());
    EXPECT_TRUE(unbuilt.series().kernelSamples().empty());
    turns.remove(a);
    EXPECT_FALSE(turns.measurable());
    EXPECT_FALSE(turns.advance(2, unlimited));
}

// A study with a pair limit stops there, whatever the steps asked for and however many steps
// are taken between two looks at its series: a scan's value once held 235 pairs of its 200.
TEST(StudyTurns, APairLimitIsNeverPassed) {
    for (const std::size_t limit : {1u, 7u, 12u, 13u}) {
        ScriptedClock clock(3, 2, 5);
        Study study(nBodyAtStride(2), clock);
        study.usePrograms(7, 9);
        study.limitPairs(limit);
        int steps = 0;
        while (study.measurable() && steps < 100) {
            study.advance(5, unlimited);
            ++steps;
        }
        EXPECT_EQ(study.series().kernelSamples().size(), limit);
        EXPECT_FALSE(study.measurable());
    }
}

// A reference of other sizes (a pinned A) is dispatched with its own work groups, never the
// kernel's: A once ran B's 4 groups instead of its 64, and "B takes 5.3 the time of A" was
// wrong. With no work group on either side nothing is timed.
TEST(StudyTurns, AReferenceOfItsOwnSizesRunsItsOwnWorkGroups) {
    ScriptedClock clock(4, 0);
    Pattern b = nBodyAtStride(1);
    b.parameters.sharedSize = 4096;
    b.parameters.localSize = 1024;
    Study study(b, clock);
    study.usePrograms(7, 9);
    study.referenceRuns(64);
    ASSERT_EQ(b.workGroups(), 4u);
    for (int step = 0; step < 3; ++step) {
        study.advance(5, unlimited);
    }
    ASSERT_FALSE(clock.started.empty());
    for (const auto& [program, groups] : clock.started) {
        EXPECT_EQ(groups, program == 7 ? 4u : 64u) << "program " << program;
    }
    study.referenceRuns(0);
    EXPECT_FALSE(study.measurable());
}

// A scan's models arrive in the values' order with each pattern's own figures; ended early, the
// worker stops after the model under way.
TEST(ScanModels, ArriveInOrderWithEachPatternsFigures) {
    std::vector<Pattern> patterns;
    for (std::int32_t stride = 1; stride <= 6; ++stride) {
        patterns.push_back(nBodyAtStride(stride));
    }
    ScanModels models(patterns);
    std::vector<ScanModels::Figures> all;
    while (!models.done()) {
        const auto fresh = models.takeFinished();
        all.insert(all.end(), fresh.begin(), fresh.end());
    }
    ASSERT_EQ(all.size(), patterns.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        const KernelAccess access = patterns[i].access();
        EXPECT_EQ(all[i].index, i);
        EXPECT_EQ(all[i].degree, access.degree()) << i;
        EXPECT_DOUBLE_EQ(all[i].meanPasses, access.meanPasses()) << i;
    }
    // Let go at once: nothing waits for the models not yet made.
    const ScanModels abandoned(std::vector<Pattern>(200, nBodyAtStride(3)));
}

// A study's row: the pattern and its model's figures, the times as the window's steps or as the
// sweep's single dispatches, the ratio to the reference, the cycles, and the index as typed.
TEST(Study, DescribesItselfAsOneRow) {
    ScriptedClock clock(4, 0);
    Pattern custom;
    custom.kernel = Kernel::CustomShared;
    custom.parameters.expression = "((x * 32u) + y)";
    custom.parameters.width = 32;
    custom.banks = 32;
    Study study(custom, clock);
    study.typedIndex = "x * 32 + y";
    study.usePrograms(7, 9);
    study.cyclesPerLoad = 40.0;
    const StudyRow before = study.row();
    EXPECT_EQ(before.runs, 0);
    EXPECT_FALSE(before.medianMs);
    EXPECT_FALSE(before.ratio.valid);
    EXPECT_EQ(before.kernel, "computeCustomAccess");
    EXPECT_EQ(before.expression, "x * 32 + y");
    EXPECT_EQ(before.width, 32u);
    EXPECT_EQ(before.predictedDegree, 32);
    EXPECT_EQ(before.cyclesPerLoad, 40.0);
    EXPECT_EQ(before.groups, 64u);
    for (int step = 0; step < 3; ++step) {
        study.advance(5, unlimited);
    }
    study.engine().collect(true);
    // The same names mean the same quantities as in the sweep: runs are pairs, times single
    // dispatches; the window's steps have names of their own.
    const StudyRow row = study.row();
    EXPECT_EQ(row.runs, 15);
    EXPECT_EQ(row.steps, 3);
    ASSERT_TRUE(row.medianMs && row.stepMedianMs && row.stepAverageMs);
    EXPECT_GE(*row.medianMs, 7.0);
    EXPECT_LT(*row.medianMs, 8.0);
    EXPECT_GE(*row.stepMedianMs, 7.0);
    EXPECT_LT(*row.stepMedianMs, 8.0);
    EXPECT_TRUE(row.ratio.valid);
    EXPECT_NEAR(row.ratio.ratio, 7.0 / 9.0, 0.01);
}

// Kernels that read a storage buffer have no banks to conflict in: their rows give no degree and
// no passes, while those of the same loads from shared memory do.
TEST(Study, BufferKernelsHaveNoBankFigures) {
    ScriptedClock clock(4, 0);
    for (const KernelInfo& info : kernelTable) {
        Pattern pattern;
        pattern.kernel = info.kernel;
        const StudyRow row = Study(pattern, clock).row();
        EXPECT_EQ(row.predictedDegree.has_value(), info.readsShared) << info.name;
        EXPECT_EQ(row.meanPasses.has_value(), info.readsShared) << info.name;
        EXPECT_FALSE(row.recordedDegree.has_value()) << info.name;
    }
}

} // namespace
} // namespace tessel
