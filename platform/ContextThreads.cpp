#include "platform/ContextThreads.h"

#include "platform/Diagnostics.h"
#include "platform/Gl.h"

#include <stdexcept>

namespace tessel {

namespace {

// Made on the calling thread's context, of the share group; 0 when the driver refuses it.
GLuint makeRestingProgram() {
    GlRaiseSuspension quiet;
    const char* source = "#version 430 core\nlayout(local_size_x = 1) in;\nvoid main() {}\n";
    const GLuint shader = glCreateShader(GL_COMPUTE_SHADER);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    const GLuint program = glCreateProgram();
    glAttachShader(program, shader);
    glLinkProgram(program);
    glDetachShader(program, shader);
    glDeleteShader(shader);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

} // namespace

ContextThreads::ContextThreads(GLFWwindow* shareWith, std::size_t count) {
    try {
        for (unsigned& program : restingPrograms) {
            program = makeRestingProgram();
        }
        glfwDefaultWindowHints();
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 4);
        glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        for (std::size_t i = 0; i < count; ++i) {
            GLFWwindow* context = glfwCreateWindow(1, 1, "", nullptr, shareWith);
            if (context == nullptr) {
                throw std::runtime_error("could not make a shared GL context");
            }
            contexts.push_back(context);
        }
        for (GLFWwindow* context : contexts) {
            workers.emplace_back(&ContextThreads::serve, this, context);
        }
    } catch (...) {
        shutDown();
        throw;
    }
}

ContextThreads::~ContextThreads() {
    shutDown();
}

void ContextThreads::shutDown() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    for (std::thread& worker : workers) {
        worker.join();
    }
    workers.clear();
    for (GLFWwindow* context : contexts) {
        glfwDestroyWindow(context);
    }
    contexts.clear();
    // No worker context is left to hold it.
    for (unsigned& program : restingPrograms) {
        if (program != 0) {
            glDeleteProgram(program);
            program = 0;
        }
    }
}

void ContextThreads::rest() {
    // Each worker has a context of its own, so the turn is the thread's.
    thread_local std::size_t turn = 0;
    turn = (turn + 1) % restingPrograms.size();
    const unsigned program = restingPrograms[turn];
    if (program == 0) {
        return;
    }
    glUseProgram(program);
    glDispatchCompute(1, 1, 1);
    glUseProgram(0);
}

void ContextThreads::run(std::size_t count, const std::function<void(std::size_t)>& work) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        job = &work;
        jobCount = count;
        nextJob = 0;
        // Counts every worker, even those that will find no index left, so run() also waits for
        // one still busy with an aside.
        busyWorkers = workers.size();
        failure = nullptr;
        ++batch;
    }
    wake.notify_all();
    std::exception_ptr own = drain();
    std::unique_lock<std::mutex> lock(mutex);
    // The job belongs to the caller and is held by pointer, so no worker may still be in the batch
    // when this returns.
    finished.wait(lock, [this] { return busyWorkers == 0; });
    job = nullptr;
    std::exception_ptr first = own ? own : failure;
    failure = nullptr;
    if (first) {
        std::rethrow_exception(first);
    }
}

std::future<void> ContextThreads::runAside(std::function<void()> work) {
    std::packaged_task<void()> task([this, work = std::move(work)] {
        try {
            work();
        } catch (...) {
            rest();
            glFinish();
            throw;
        }
        rest();
        // Whoever waits uses the results in another context, and may delete what the job ran:
        // all must be complete.
        glFinish();
    });
    std::future<void> done = task.get_future();
    {
        std::lock_guard<std::mutex> lock(mutex);
        asides.push_back(std::move(task));
    }
    wake.notify_one();
    return done;
}

std::exception_ptr ContextThreads::drain() {
    std::exception_ptr first;
    for (;;) {
        std::size_t index = 0;
        const std::function<void(std::size_t)>* work = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (nextJob >= jobCount) {
                return first;
            }
            index = nextJob++;
            work = job;
        }
        try {
            (*work)(index);
        } catch (...) {
            // A throwing job does not end the loop: the remaining indices still run, and later
            // exceptions are discarded.
            if (!first) {
                first = std::current_exception();
            }
        }
    }
}

void ContextThreads::serve(GLFWwindow* context) {
    glfwMakeContextCurrent(context);
    try {
        // Errors of this context's calls are raised on this thread, like the main context's.
        enableGlDebugOutput();
    } catch (...) {
        // Without debug output the builds still report their results through their status.
    }
    try {
        // Its machine code is made now, not after the first job.
        rest();
        glFinish();
    } catch (...) {
    }
    std::uint64_t seen = 0;
    for (;;) {
        std::packaged_task<void()> aside;
        {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait(lock, [&] { return stopping || batch != seen || !asides.empty(); });
            if (stopping) {
                break;
            }
            if (batch == seen) {
                aside = std::move(asides.front());
                asides.pop_front();
            }
            seen = batch;
        }
        if (aside.valid()) {
            aside();
            continue;
        }
        std::exception_ptr thrown = drain();
        try {
            // The caller reads the objects in another context: they must be complete.
            glFinish();
        } catch (...) {
            if (!thrown) {
                thrown = std::current_exception();
            }
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (thrown && !failure) {
                failure = thrown;
            }
            --busyWorkers;
        }
        finished.notify_all();
    }
    glfwMakeContextCurrent(nullptr);
}

} // namespace tessel
