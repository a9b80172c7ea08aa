// One thread that runs jobs in arrival order: state-changing engine calls go
// through it so they never race each other.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace gl {

class SerialWorker {
public:
    SerialWorker() = default;
    ~SerialWorker() { stop(); }
    SerialWorker(const SerialWorker &) = delete;
    SerialWorker &operator=(const SerialWorker &) = delete;

    // False once the worker has been stopped; the job is then not run.
    bool submit(std::function<void()> job);
    // Runs the jobs already queued, then joins the thread. Idempotent.
    void stop();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::atomic<size_t> submitted_{0}; // watched without the lock while the worker spins
    std::thread thread_;
    bool started_ = false;
    bool stopping_ = false;
    bool sleeping_ = false; // the worker waits on wake_ and needs a notification
};

} // namespace gl
