#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

struct GLFWwindow;

namespace tessel {

// Threads that each hold a hidden GL context of the main window's share group, so that GL work
// which the driver does on the calling thread (compiling and linking, on llvmpipe) can run on
// several cores. Objects made on any of them are usable in the main context once run() returns.
class ContextThreads {
public:
    // Makes `count` hidden contexts sharing with `shareWith`. GLFW makes windows on the main
    // thread only, so this must run there; throws when a context cannot be made.
    ContextThreads(GLFWwindow* shareWith, std::size_t count);
    ~ContextThreads();
    ContextThreads(const ContextThreads&) = delete;
    ContextThreads& operator=(const ContextThreads&) = delete;
    ContextThreads(ContextThreads&&) = delete;
    ContextThreads& operator=(ContextThreads&&) = delete;

    std::size_t size() const { return workers.size(); }
    // Calls job(i) once for every i below jobCount, on the calling thread and the workers at
    // once, and returns when all calls and the GL commands they issued have finished. The
    // first exception a call threw is rethrown after all have finished.
    void run(std::size_t jobCount, const std::function<void(std::size_t)>& job);
    // Calls job once on a worker, never on the calling thread, and returns at once. The future
    // becomes ready when the call and the GL commands it issued have finished, holding what it
    // threw. A batch that run() hands out before a worker takes the job goes first. A job may
    // dispatch compute programs that the caller deletes once the future is ready: the worker's
    // context lets go of them first (rest).
    std::future<void> runAside(std::function<void()> job);

private:
    void serve(GLFWwindow* context);
    // Dispatches a resting program, so that the driver's state of this context holds no
    // program of the caller's: llvmpipe keeps the last dispatched program's compute state bound
    // in the context that ran it, and a dispatch there after that program was deleted on
    // another context crashed in the driver. The two resting programs take turns: a rest right
    // after another, with the one program the context last ran, crashed the same way once the
    // caller had deleted a program this context had run before.
    void rest();
    void shutDown();
    // Takes jobs until none are left; returns the first exception a job threw.
    std::exception_ptr drain();

    std::vector<GLFWwindow*> contexts;
    // Empty compute programs that outlive every worker context; 0 where one could not be made.
    std::array<unsigned, 2> restingPrograms{};
    std::vector<std::thread> workers;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finished;
    // The batch being run, guarded by mutex.
    const std::function<void(std::size_t)>* job = nullptr;
    std::size_t jobCount = 0;
    std::size_t nextJob = 0;
    std::size_t busyWorkers = 0;
    std::uint64_t batch = 0;
    std::exception_ptr failure;
    // Jobs for runAside(), guarded by mutex; one left at shut-down breaks its promise.
    std::deque<std::packaged_task<void()>> asides;
    bool stopping = false;
};

} // namespace tessel
