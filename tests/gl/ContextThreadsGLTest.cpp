#include "GlEnvironment.h"

#include "platform/ContextThreads.h"
#include "platform/Gl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tessel::test {
namespace {

class ContextThreadsGL : public ::testing::Test {
protected:
    void SetUp() override {
        threads = glWindow().contextThreads();
        if (threads == nullptr) {
            GTEST_SKIP() << "this machine has one core: work stays on the calling thread";
        }
    }
    ContextThreads* threads = nullptr;
};

// Every job runs once, and what the jobs made in their contexts is complete and usable in the
// main context as soon as run() returns.
TEST_F(ContextThreadsGL, RunsEveryJobOnceAndItsObjectsAreUsableAfterwards) {
    constexpr std::size_t jobs = 12;
    std::vector<GLuint> buffers(jobs, 0);
    std::vector<int> runs(jobs, 0);
    std::mutex seen;
    threads->run(jobs, [&](std::size_t i) {
        GLuint buffer = 0;
        glGenBuffers(1, &buffer);
        const std::vector<GLuint> values(256, static_cast<GLuint>(i * 1000 + 7));
        glBindBuffer(GL_COPY_WRITE_BUFFER, buffer);
        glBufferStorage(GL_COPY_WRITE_BUFFER,
                        static_cast<GLsizeiptr>(values.size() * sizeof(GLuint)), values.data(), 0);
        glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
        std::lock_guard<std::mutex> lock(seen);
        buffers[i] = buffer;
        ++runs[i];
    });
    for (std::size_t i = 0; i < jobs; ++i) {
        EXPECT_EQ(runs[i], 1) << "job " << i;
        ASSERT_NE(buffers[i], 0u) << "job " << i;
        std::vector<GLuint> read(256, 0);
        glBindBuffer(GL_COPY_READ_BUFFER, buffers[i]);
        glGetBufferSubData(GL_COPY_READ_BUFFER, 0,
                           static_cast<GLsizeiptr>(read.size() * sizeof(GLuint)), read.data());
        glBindBuffer(GL_COPY_READ_BUFFER, 0);
        EXPECT_EQ(read.front(), i * 1000 + 7) << "job " << i;
        EXPECT_EQ(read.back(), i * 1000 + 7) << "job " << i;
        glDeleteBuffers(1, &buffers[i]);
    }

    // A batch of none returns at once; the threads serve the next batch as before.
    threads->run(0, [&](std::size_t) { ADD_FAILURE() << "a job of an empty batch ran"; });
    std::atomic<int> count{0};
    threads->run(3, [&](std::size_t) { ++count; });
    EXPECT_EQ(count.load(), 3);
}

// A job that fails does not stop the others; its exception reaches the caller once all have
// finished. A GL error in a worker's context is raised there, as it is in the main context.
TEST_F(ContextThreadsGL, RethrowsAFailureAfterAllJobsFinished) {
    std::atomic<int> finished{0};
    EXPECT_THROW(threads->run(6,
                              [&](std::size_t i) {
                                  if (i == 2) {
                                      throw std::runtime_error("job 2 failed");
                                  }
                                  ++finished;
                              }),
                 std::runtime_error);
    EXPECT_EQ(finished.load(), 5);

    // Only the workers' jobs fail here; the caller's jobs wait until one has, so that the error
    // surely comes from a worker's context.
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> workerRan{false};
    std::string message;
    try {
        threads->run(4, [&](std::size_t) {
            if (std::this_thread::get_id() == caller) {
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (!workerRan && std::chrono::steady_clock::now() < deadline) {
                    std::this_thread::yield();
                }
                return;
            }
            workerRan = true;
            // Not a buffer name.
            glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0x7fffffffu);
        });
    } catch (const std::runtime_error& e) {
        message = e.what();
    }
    EXPECT_TRUE(workerRan);
    EXPECT_NE(message.find("OpenGL: error"), std::string::npos) << message;
}

// A job run aside goes on a worker while the caller carries on; what it made is complete in the
// main context once its future is ready. A batch handed out meanwhile is run as before; a
// failure reaches the future.
TEST_F(ContextThreadsGL, RunsAJobAsideWhileTheCallerGoesOn) {
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> callerWentOn{false};
    std::atomic<bool> waited{false};
    std::thread::id ranOn;
    GLuint buffer = 0;
    std::future<void> done = threads->runAside([&] {
        ranOn = std::this_thread::get_id();
        // Run on the caller, it would wait here until the deadline.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!callerWentOn && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        waited = callerWentOn.load();
        glGenBuffers(1, &buffer);
        const std::vector<GLuint> values(64, 4242u);
        glBindBuffer(GL_COPY_WRITE_BUFFER, buffer);
        glBufferStorage(GL_COPY_WRITE_BUFFER,
                        static_cast<GLsizeiptr>(values.size() * sizeof(GLuint)), values.data(), 0);
        glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    });
    callerWentOn = true;
    std::atomic<int> batchJobs{0};
    threads->run(4, [&](std::size_t) { ++batchJobs; });
    EXPECT_EQ(batchJobs.load(), 4);
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    done.get();
    EXPECT_NE(ranOn, caller);
    EXPECT_TRUE(waited);
    ASSERT_NE(buffer, 0u);
    std::vector<GLuint> read(64, 0);
    glBindBuffer(GL_COPY_READ_BUFFER, buffer);
    glGetBufferSubData(GL_COPY_READ_BUFFER, 0,
                       static_cast<GLsizeiptr>(read.size() * sizeof(GLuint)), read.data());
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    glDeleteBuffers(1, &buffer);
    EXPECT_EQ(read.front(), 4242u);
    EXPECT_EQ(read.back(), 4242u);

    std::future<void> failed = threads->runAside([] {
        // Not a buffer name: raised in the worker's context.
        glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0x7fffffffu);
    });
    EXPECT_THROW(failed.get(), std::runtime_error);
}

// A worker stays usable after the caller deletes a program the worker ran, whatever it runs
// next: a job that dispatches nothing (an inspection whose shader no longer compiles) crashed
// llvmpipe in the rest that followed it.
TEST_F(ContextThreadsGL, AWorkerRunsOnAfterTheCallerDeletesAProgramItRan) {
    const char* source = "#version 430 core\nlayout(local_size_x = 64) in;\n"
                         "layout(std430, binding = 0) buffer Words { uint word[]; };\n"
                         "void main() { word[gl_LocalInvocationIndex] += 1u; }\n";
    std::vector<GLuint> read(64, 0);
    for (int round = 0; round < 3; ++round) {
        const GLuint shader = glCreateShader(GL_COMPUTE_SHADER);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        const GLuint program = glCreateProgram();
        glAttachShader(program, shader);
        glLinkProgram(program);
        glDetachShader(program, shader);
        glDeleteShader(shader);
        GLuint buffer = 0;
        glGenBuffers(1, &buffer);
        const std::vector<GLuint> zeros(64, 0u);
        glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer);
        glBufferData(GL_SHADER_STORAGE_BUFFER, static_cast<GLsizeiptr>(64 * sizeof(GLuint)),
                     zeros.data(), GL_DYNAMIC_DRAW);
        glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
        glFinish();
        threads
            ->runAside([=] {
                glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buffer);
                glUseProgram(program);
                glDispatchCompute(1, 1, 1);
                glUseProgram(0);
            })
            .get();
        glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer);
        glGetBufferSubData(GL_SHADER_STORAGE_BUFFER, 0,
                           static_cast<GLsizeiptr>(read.size() * sizeof(GLuint)), read.data());
        glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
        glDeleteProgram(program);
        glDeleteBuffers(1, &buffer);
        glFinish();
        EXPECT_EQ(read.front(), 1u);
        EXPECT_EQ(read.back(), 1u);
        // Every worker, more than once, with nothing dispatched.
        for (std::size_t i = 0; i < 2 * threads->size(); ++i) {
            ASSERT_EQ(threads->runAside([] {}).wait_for(std::chrono::seconds(30)),
                      std::future_status::ready);
        }
    }
}

} // namespace
} // namespace tessel::test
