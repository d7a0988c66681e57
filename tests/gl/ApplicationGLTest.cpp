#include "GlEnvironment.h"

#include "app/Application.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <sstream>

namespace tessel::test {
namespace {

Choices withStride(std::int32_t stride) {
    Choices c;
    c.stride = stride;
    return c;
}

// The first frame is shown before anything is built or timed; from then on the loop measures
// between redraws, each step one run of the kernel's mean over up to five dispatches (fewer where
// the step's budget runs out), each beside a dispatch of its conflict-free reference. How the times
// compare with wall-clock time is the bench's to say (measuring share).
TEST(ApplicationGL, MeasuresBetweenRedraws) {
    Window& window = glWindow();
    Application app(window);
    EXPECT_FALSE(app.measuring());
    app.renderFrame();
    EXPECT_EQ(app.timings().steps().runs(), 0);
    app.prepareKernels();
    EXPECT_TRUE(app.measuring());
    while (app.timings().steps().runs() < 4) {
        app.frame();
    }
    const std::int32_t runs = app.timings().steps().runs();
    const std::size_t pairs = app.timings().kernelSamples().size();
    EXPECT_GE(pairs, static_cast<std::size_t>(runs));
    EXPECT_LE(pairs, 5u * static_cast<std::size_t>(runs));
    EXPECT_EQ(app.timings().referenceSamples().size(), pairs);
    EXPECT_GE(app.measurements().dispatchesTimed, 1);
    EXPECT_LE(app.measurements().dispatchesTimed, 5);
    EXPECT_GT(app.timings().lastStepGpu(), app.timings().lastStepMean());
    EXPECT_GT(app.timings().steps().min(), 0.0f);
}

// The programs one window measured, and warmed on its context threads, are deleted with it; the
// next window's warm-ups on the same threads are sound. The threads' contexts kept the last
// program they ran bound in the driver, and the next dispatch there crashed.
TEST(ApplicationGL, ASecondWindowMeasuresAfterTheFirstOnTheSameThreads) {
    Window& window = glWindow();
    for (int round = 0; round < 3; ++round) {
        {
            Application first(window);
            first.frame();
            while (first.timings().steps().runs() < 2) {
                first.frame();
            }
        }
        Application second(window);
        second.frame();
        Choices zero;
        zero.sharedSize = validatedSize("32", maxSharedSize);
        zero.localSize = validatedSize("64", maxLocalSize);
        second.apply(zero);
        second.apply(Choices());
        while (second.timings().steps().runs() < 1) {
            second.frame();
        }
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A stride scan of a kernel the stride does not reach measures its one program once, every value
// taking that measurement, and every value's model arrives beside the frames.
TEST(ApplicationGL, AScanOfAValueThatDoesNotReachTheProgramMeasuresItOnce) {
    Window& window = glWindow();
    Application app(window);
    Choices reduction;
    reduction.experiment = Experiment::ReduceOperation;
    reduction.kernel = Kernel::ReduceConsecutive;
    app.apply(reduction);
    app.frame();
    app.startScan({ScanVariable::Stride, "1", "4", "1"});
    ASSERT_TRUE(app.scanning());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while ((app.scanning() || !app.measurements().scan.points.back().modelled) &&
           std::chrono::steady_clock::now() < deadline) {
        app.frame();
    }
    ASSERT_FALSE(app.scanning());
    const std::vector<ScanPoint>& points = app.measurements().scan.points;
    ASSERT_EQ(points.size(), 4u);
    const KernelAccess model = reduction.pattern().access();
    for (const ScanPoint& p : points) {
        EXPECT_TRUE(p.done) << p.value;
        EXPECT_TRUE(p.modelled) << p.value;
        EXPECT_EQ(p.degree, model.degree()) << p.value;
        EXPECT_EQ(p.runs, points[0].runs) << p.value;
        EXPECT_EQ(p.ratio.ratio, points[0].ratio.ratio) << p.value;
    }
}

// Paused, or with no work group to run, the loop does not measure; the window says why. Pausing
// keeps the series, and another choice starts a new one that stays paused.
TEST(ApplicationGL, RestsWhenPausedOrWithNothingToRun) {
    Window& window = glWindow();
    Application app(window);
    app.frame();
    Choices zero;
    zero.sharedSize = validatedSize("32", maxSharedSize);
    zero.localSize = validatedSize("64", maxLocalSize);
    app.apply(zero);
    ASSERT_EQ(app.choices().workGroups(), 0u);
    EXPECT_FALSE(app.measuring());
    app.renderFrame();
    EXPECT_EQ(app.timings().steps().runs(), 0);
    EXPECT_EQ(app.measurements().noWorkGroups,
              "no work group runs: shared size 32 is below local size 64");
    EXPECT_EQ(app.answerInView(), "no work group runs: shared size 32 is below local size 64; "
                                  "nothing is timed or recorded");
    // The cycles line says why nothing is measured, not a stale reason of another kernel.
    Choices customZero = zero;
    customZero.kernel = Kernel::CustomShared;
    app.apply(customZero);
    EXPECT_TRUE(app.measurements().clockApplies);
    app.apply(Choices());
    EXPECT_TRUE(app.measuring());
    app.frame();
    EXPECT_EQ(app.measurements().noWorkGroups, "");
    while (app.timings().steps().runs() < 1) {
        app.frame();
    }

    Choices paused = app.choices();
    paused.paused = true;
    const std::int32_t runs = app.timings().steps().runs();
    app.apply(paused);
    EXPECT_FALSE(app.measuring());
    EXPECT_EQ(app.timings().steps().runs(), runs);
    app.apply(withStride(2));
    EXPECT_TRUE(app.measuring());
    paused = app.choices();
    paused.paused = true;
    app.apply(paused);
    paused.stride = 3;
    app.apply(paused);
    EXPECT_FALSE(app.measuring());
    EXPECT_EQ(app.timings().steps().runs(), 0);
}

// The reference's passes the window reports are the reference's own, whether the picture's model
// stands for it (a kernel that is its own reference) or not.
TEST(ApplicationGL, ReferencePassesAreTheReferencesOwn) {
    Window& window = glWindow();
    Application app(window);
    Choices oddSize;
    oddSize.sharedSize = validatedSize("100", maxSharedSize);
    oddSize.localSize = validatedSize("8", maxLocalSize);
    Choices broadcast;
    broadcast.kernel = Kernel::NBodyBroadcast;
    for (const Choices& c : {Choices(), withStride(2), oddSize, broadcast}) {
        app.apply(c);
        const double expected = KernelAccess(kernelInfo(c.kernel).reference,
                                             referenceParameters(c.parameters()), c.banks)
                                    .meanPasses();
        EXPECT_DOUBLE_EQ(app.measurements().referencePasses, expected) << c.stride;
    }
}

// A change is applied in one place: a new series starts (the running one enters the table once
// it has stood a second and holds ten runs), the kernels are built anew only when a value
// compiled into them changed, and the picture shows the new choices. Choices equal to the
// current ones change nothing; another load shown keeps the series.
TEST(ApplicationGL, ApplyingAChangeStartsANewSeries) {
    Window& window = glWindow();
    Application app(window);
    while (app.timings().steps().runs() < 1) {
        app.frame();
    }
    const ShaderProgram* built = &app.kernels().program(Kernel::NBodyGeneralized);
    const std::int32_t runs = app.timings().steps().runs();
    app.apply(Choices());
    EXPECT_EQ(app.timings().steps().runs(), runs);

    // A series of one run is not worth a row.
    Choices banks;
    banks.banks = 32;
    app.apply(banks);
    EXPECT_EQ(app.timings().steps().runs(), 0);
    EXPECT_TRUE(app.measurements().history.entries().empty());
    EXPECT_EQ(&app.kernels().program(Kernel::NBodyGeneralized), built);
    EXPECT_EQ(app.picture().graph().rows(), 32);

    const auto start = std::chrono::steady_clock::now();
    while (app.timings().steps().runs() < 10 ||
           std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1100)) {
        app.frame();
    }
    app.apply(withStride(2));
    EXPECT_NE(&app.kernels().program(Kernel::NBodyGeneralized), built);
    EXPECT_EQ(app.kernels().program(Kernel::NBodyGeneralized).defines().at("STRIDE"), "2");
    EXPECT_EQ(app.picture().graph().rows(), 16);
    ASSERT_EQ(app.measurements().history.entries().size(), 1u);
    EXPECT_EQ(app.measurements().history.entries()[0].banks, 32);

    while (app.timings().steps().runs() < 1) {
        app.frame();
    }
    Choices other = app.choices();
    other.shownLoad = 7;
    const std::int32_t before = app.timings().steps().runs();
    app.apply(other);
    EXPECT_EQ(app.timings().steps().runs(), before);
    EXPECT_EQ(app.picture().load(), 7u);
}

// The bands keep their GL buffers from frame to frame and get new ones only when they change.
TEST(ApplicationGL, BandsKeepTheirBuffersUntilTheyChange) {
    Window& window = glWindow();
    Application app(window);
    app.frame();
    const GLuint buffer = app.bands().positionBuffer();
    ASSERT_NE(buffer, 0u);
    EXPECT_EQ(app.bands().uploadedVersion(), app.picture().bandsVersion());
    app.frame();
    app.frame();
    EXPECT_EQ(app.bands().positionBuffer(), buffer);
    app.apply(withStride(16));
    EXPECT_NE(app.bands().uploadedVersion(), app.picture().bandsVersion());
    app.frame();
    EXPECT_EQ(app.bands().uploadedVersion(), app.picture().bandsVersion());
}

// The resize handler lays the nodes out for the new size; edges wait for the next change.
TEST(ApplicationGL, ResizeLaysTheNodesOutAgain) {
    Window& window = glWindow();
    Application app(window);
    const auto edge = app.picture().graph().edges()[0].positionData();
    window.resize(683, 384);
    EXPECT_EQ(app.picture().graph().threads()[0].rect().x(), 273);
    EXPECT_EQ(app.picture().graph().edges()[0].positionData(), edge);
    app.frame();
    window.resize(1366, 768);
    EXPECT_EQ(app.picture().graph().threads()[0].rect().x(), 546);
}

} // namespace
} // namespace tessel::test

namespace tessel::test {
namespace {

// The custom kernel is measured like the others, its own reference only with the reference's
// index; a change under which a thread of the index has no value (a stride of 0 under
// "tid / stride") is not applied while the custom kernels are chosen, and blocks nothing in
// another experiment, where they are not built. Back in "Custom access" the index is checked
// again.
// A work group of waves that differ opens on its worst wave, named by its threads, and another
// wave picked is shown with the same series and the work group's figures: `y * 2 * x` on 32
// banks reads word 0 in lanes 0-31 and at stride 2 in lanes 32-63.
TEST(ApplicationGL, TheWorstWaveIsShownAndAnotherCanBePicked) {
    Window& window = glWindow();
    Choices custom;
    custom.experiment = Experiment::CustomAccess;
    custom.kernel = Kernel::CustomShared;
    custom.expression = "y * 2 * x";
    custom.banks = 32;
    Application app(window, checkoutShaderFolder, custom);
    app.renderFrame();
    const ConflictPicture& picture = app.picture();
    EXPECT_EQ(picture.caption().rfind("y * 2 * x, width 32: wave 2 of 2 shown: lanes 32-63, the "
                                      "worst; 2-way bank conflict",
                                      0),
              0u)
        << picture.caption();
    EXPECT_EQ(picture.graph().threads().front().plainLabel(), "Thread 32");
    EXPECT_EQ(app.study().access().degree(), 2);
    Choices first = app.choices();
    first.shownWave = 0;
    app.apply(first);
    EXPECT_EQ(picture.caption().rfind("y * 2 * x, width 32: wave 1 of 2 shown: lanes 0-31; ", 0),
              0u)
        << picture.caption();
    EXPECT_EQ(picture.graph().threads().front().plainLabel(), "Thread 0");
    EXPECT_EQ(app.study().access().degree(), 2);
    // Another index starts at its worst wave again.
    Choices other = app.choices();
    other.expression = "y * 4 * x";
    app.apply(other);
    EXPECT_FALSE(app.choices().shownWave.has_value());
    EXPECT_EQ(picture.graph().threads().front().plainLabel(), "Thread 32");
}

// On a software renderer the ratio says beside itself that it shows no bank conflicts; the
// exported pictures leave the timing out unless "timing in pictures" is chosen.
TEST(ApplicationGL, TimingOnASoftwareRendererSaysSo) {
    Window& window = glWindow();
    // Stride 2, against its conflict-free reference: stride 1 is its own.
    Choices strided;
    strided.stride = 2;
    Application app(window, checkoutShaderFolder, strided);
    for (int frame = 0; frame < 400 && !app.timings().ratio().valid; ++frame) {
        app.frame();
    }
    ASSERT_TRUE(app.timings().ratio().valid);
    ASSERT_TRUE(isSoftwareRenderer(app.measurements().renderer.renderer));
    EXPECT_NE(app.answerInView().find("(software renderer: not bank timing)"), std::string::npos)
        << app.answerInView();
    EXPECT_EQ(app.answerInPictures(), "");
    Choices timed = app.choices();
    timed.timingInPictures = true;
    app.apply(timed);
    EXPECT_EQ(app.answerInPictures(), app.answerInView());
}

// A wave of 16 lanes on 32 banks, as the wave menu offers whatever the banks: `tid * 2` reads
// every other bank, 1-way, where a 32-lane wave wraps onto the banks twice, 2-way; the picture
// draws the 16 lanes of one wave.
TEST(ApplicationGL, AWaveNarrowerThanTheBanks) {
    Window& window = glWindow();
    Choices custom;
    custom.experiment = Experiment::CustomAccess;
    custom.kernel = Kernel::CustomShared;
    custom.expression = "tid * 2";
    custom.banks = 32;
    custom.wave = 16;
    Application app(window, checkoutShaderFolder, custom);
    app.renderFrame();
    EXPECT_EQ(app.study().access().degree(), 1);
    EXPECT_EQ(app.picture().graph().threads().size(), 16u);
    Choices wide = app.choices();
    wide.wave = 0;
    app.apply(wide);
    EXPECT_EQ(app.study().access().degree(), 2);
    EXPECT_EQ(app.picture().graph().threads().size(), 32u);
}

TEST(ApplicationGL, CustomIndexIsMeasuredAndNeverLeftWithoutAValue) {
    Window& window = glWindow();
    Choices custom;
    custom.experiment = Experiment::CustomAccess;
    custom.kernel = Kernel::CustomShared;
    custom.expression = "tid / stride";
    custom.stride = 2;
    Application app(window, checkoutShaderFolder, custom);
    app.prepareKernels();
    EXPECT_FALSE(app.measurements().selectionIsReference);
    EXPECT_EQ(app.kernels().program(Kernel::CustomShared).defines().at("INDEX_EXPRESSION"),
              "(tid / stride)");
    while (app.timings().steps().runs() < 1) {
        app.frame();
    }
    EXPECT_TRUE(app.timings().ratio().valid);

    Choices zero = app.choices();
    zero.stride = 0;
    // Refused, and said once however many frames bring the same change.
    std::ostringstream said;
    std::streambuf* console = std::cerr.rdbuf(said.rdbuf());
    for (int frame = 0; frame < 3; ++frame) {
        app.apply(zero);
    }
    std::cerr.rdbuf(console);
    const std::string warnings = said.str();
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 1) << warnings;
    EXPECT_NE(warnings.find("WAR: not applied: the custom index 'tid / stride' fails at base 0, "
                            "stride 0"),
              std::string::npos)
        << warnings;
    EXPECT_NE(warnings.find("change one of these, or type another index"), std::string::npos);
    EXPECT_EQ(app.choices().stride, 2);
    EXPECT_EQ(app.kernels().program(Kernel::CustomShared).defines().at("STRIDE"), "2");
    zero.experiment = Experiment::NBodyProblem;
    zero.kernel = Kernel::NBodyGeneralized;
    app.apply(zero);
    EXPECT_EQ(app.choices().kernel, Kernel::NBodyGeneralized);
    EXPECT_EQ(app.choices().stride, 0);
    EXPECT_TRUE(app.study().access().load(0).isBroadcast());
    EXPECT_EQ(app.kernels().program(Kernel::NBodyGeneralized).defines().at("STRIDE"), "0");
    zero.experiment = Experiment::CustomAccess;
    zero.kernel = Kernel::CustomShared;
    app.apply(zero);
    EXPECT_EQ(app.choices().kernel, Kernel::NBodyGeneralized);

    Choices own = custom;
    own.expression = "tid";
    own.stride = 1;
    app.apply(own);
    EXPECT_TRUE(app.measurements().selectionIsReference);
    EXPECT_EQ(&app.kernels().reference(Kernel::CustomShared),
              &app.kernels().program(Kernel::CustomShared));
}

} // namespace
} // namespace tessel::test
