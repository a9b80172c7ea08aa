#include "core/serial_worker.hpp"

#include "core/log.hpp"
#include "core/thread_name.hpp"
#include "gl_spin_wait.h"

#include <chrono>

namespace gl {

namespace {
// Calls come in bursts (a page loading, a reply awaited and the next call made), and
// waking a sleeping thread costs more than the job itself, so the worker watches for
// the next job this long before it sleeps.
constexpr auto kSpin = std::chrono::microseconds(50);
} // namespace

bool SerialWorker::submit(std::function<void()> job) {
    bool notify;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
        jobs_.push_back(std::move(job));
        submitted_.fetch_add(1, std::memory_order_release);
        if (!started_) {
            started_ = true;
            thread_ = std::thread([this] { runThread("gl-worker", [this] { run(); }); });
        }
        notify = sleeping_;
    }
    if (notify) wake_.notify_one();
    return true;
}

void SerialWorker::stop() {
    // Taken out under the lock: of two stops at once only one joins.
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread = std::move(thread_);
    }
    wake_.notify_all();
    if (thread.joinable()) thread.join();
}

void SerialWorker::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (jobs_.empty() && !stopping_) {
            const size_t seen = submitted_.load(std::memory_order_acquire);
            lock.unlock();
            spinFor(kSpin, [&] { return submitted_.load(std::memory_order_acquire) != seen; });
            lock.lock();
            sleeping_ = true;
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            sleeping_ = false;
        }
        if (jobs_.empty()) return; // stopping and drained
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        try {
            job(); // jobs catch their own failures; one that does not must not end the lane
        } catch (...) {
            logError({"a job failed: ", currentFailure()});
        }
        lock.lock();
    }
}

} // namespace gl
