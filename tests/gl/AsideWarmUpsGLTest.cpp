#include "GlEnvironment.h"

#include "experiments/Choices.h"
#include "experiments/KernelBuilder.h"
#include "experiments/ProgramCache.h"
#include "measure/AsideWarmUps.h"
#include "measure/GlDispatchClock.h"
#include "platform/ContextThreads.h"
#include "platform/Gl.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tessel::test {
namespace {

// A program a warm-up runs on a context thread stays alive until that dispatch has finished,
// however soon its cache forgets it and its study is dropped: a program deleted under a
// dispatch on another context crashed the driver once the window's cache began to evict.
TEST(AsideWarmUpsGL, ProgramsTheCacheEvictsOutliveTheWarmUpsThatRunThem) {
    glWindow();
    ContextThreads* threads = glWindow().contextThreads();
    if (threads == nullptr) {
        GTEST_SKIP() << "this machine has one core: nothing is warmed aside";
    }
    const KernelBuilder builder;
    // Every new stride evicts the one before it.
    ProgramCache cache(builder, 1);
    GlDispatchClock clock;
    AsideWarmUps warmUps(clock);
    Choices c;
    c.kernel = Kernel::NBodyGeneralized;
    c.sharedSize = validatedSize("4096", maxSharedSize);
    c.localSize = validatedSize("256", maxLocalSize);
    std::unique_ptr<Study> study;
    for (std::int32_t stride = 1; stride <= 40; ++stride) {
        c.stride = stride;
        const Pattern pattern = c.pattern();
        study = std::make_unique<Study>(pattern, clock);
        auto program = cache.program({pattern.kernel, pattern.parameters});
        study->usePrograms(program->name(), program->name(), {program});
        const GLuint name = program->name();
        program.reset();
        warmUps.start(*threads, {study.get()});
        // The study and the cache let go of the program while its warm-up may still run.
        study.reset();
        c.stride = -stride;
        (void)cache.program({Kernel::NBodyGeneralized, c.parameters()});
        EXPECT_FALSE(cache.holds({pattern.kernel, pattern.parameters}));
        // Not even flagged for deletion, which a driver completes on whichever context lets the
        // program go last.
        GLint deleting = GL_TRUE;
        if (glIsProgram(name)) {
            glGetProgramiv(name, GL_DELETE_STATUS, &deleting);
        }
        EXPECT_EQ(deleting, GL_FALSE) << "stride " << stride << ": deleted while warming";
    }
    warmUps.await({});
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
} // namespace tessel::test
