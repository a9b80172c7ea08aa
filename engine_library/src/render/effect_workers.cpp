#include "render/effect_workers.hpp"

#include "core/log.hpp"
#include "core/serial_worker.hpp"
#include "core/thread_name.hpp"
#include "render/effect_errors.hpp"

#include <future>
#include <thread>

namespace gl::render {

namespace {

struct Workers {
    std::mutex mutex;
    EffectStarter starter;
    std::unique_ptr<SerialWorker> starts, stops;
};

Workers &workers() {
    static auto *w = new Workers();
    return *w;
}

// Runs the job on the lane's thread, made on first use. The job is moved in: what it holds
// is let go on that thread, never on the caller's.
void submit(std::unique_ptr<SerialWorker> Workers::*lane, const char *name, std::function<void()> job) {
    auto &w = workers();
    std::lock_guard lock(w.mutex);
    auto &worker = w.*lane;
    if (!worker) {
        worker = std::make_unique<SerialWorker>();
        worker->submit([name] { nameThisThread(name); });
    }
    worker->submit(std::move(job));
}

} // namespace

void setEffectStarter(EffectStarter starter) {
    auto &w = workers();
    std::lock_guard lock(w.mutex);
    w.starter = std::move(starter);
}

StartedEffect startWithStarter(const model::Effect &effect, const model::EffectColorScheme &scheme,
                               const RuntimeLimits &limits) {
    EffectStarter starter;
    {
        auto &w = workers();
        std::lock_guard lock(w.mutex);
        starter = w.starter;
    }
    return starter ? starter(effect, scheme, limits) : startEffect(effect, scheme, limits);
}

std::unique_ptr<EffectInstance> PendingStart::take() {
    std::lock_guard lock(mutex_);
    return std::move(instance_);
}

void PendingStart::cancel() {
    std::unique_ptr<EffectInstance> unwanted;
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        unwanted = std::move(instance_);
    }
    retire(std::move(unwanted));
}

bool PendingStart::wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return ended_.wait_for(lock, limit, [this] { return done(); });
}

void PendingStart::fail(const model::EffectError &error) {
    library::postEffectError(error);
    std::lock_guard lock(mutex_);
    done_.store(true, std::memory_order_release);
    ended_.notify_all();
}

void PendingStart::run() {
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) {
            done_.store(true, std::memory_order_release);
            ended_.notify_all();
            return;
        }
    }
    StartedEffect started;
    try {
        started = startWithStarter(effect_, scheme_, limits_);
    } catch (const std::exception &e) {
        started.error = model::EffectError_InternalError{effect_.id, e.what()};
    } catch (...) {
        started.error = model::EffectError_InternalError{effect_.id, "the effect could not be started"};
    }
    if (!started.instance && started.error) library::postEffectError(*started.error);
    std::unique_ptr<EffectInstance> unwanted;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) unwanted = std::move(started.instance);
        else instance_ = std::move(started.instance);
        done_.store(true, std::memory_order_release);
        ended_.notify_all();
    }
    retire(std::move(unwanted)); // a stop may wait: not in the way of the next start
}

std::shared_ptr<PendingStart> startOffLoop(const model::Effect &effect, const model::EffectColorScheme &scheme,
                                           const RuntimeLimits &limits) {
    auto pending = std::make_shared<PendingStart>(effect, scheme, limits);
    try {
        submit(&Workers::starts, "gl-fx-start", [pending] { pending->run(); });
    } catch (const std::exception &e) {
        // No thread to start it on: the start fails as a start does.
        pending->fail(model::EffectError_InternalError{effect.id, std::string("the effect could not be started: ") + e.what()});
    }
    return pending;
}

void retire(std::unique_ptr<EffectInstance> instance) noexcept {
    if (!instance) return;
    try {
        std::shared_ptr<EffectInstance> owned(std::move(instance));
        submit(&Workers::stops, "gl-fx-stop", [owned = std::move(owned)]() mutable { owned.reset(); });
    } catch (...) {
        // No reaper to be had: the instance has stopped here, as it went out of scope.
    }
}

void retireWork(std::function<void()> job) noexcept {
    auto guarded = [job] {
        try {
            job();
        } catch (...) {
            logError({"a stop failed: ", currentFailure()});
        }
    };
    try {
        submit(&Workers::stops, "gl-fx-stop", guarded);
    } catch (...) {
        guarded(); // no reaper to be had: here, late rather than never
    }
}

void drainEffectWork() {
    auto &w = workers();
    // Starts first: one that ends now hands its unwanted instance to the reaper. A stop may
    // hand on more (a preview's stop, its effects): until both lanes are idle.
    for (bool more = true; more;) {
        more = false;
        for (auto lane : {&Workers::starts, &Workers::stops}) {
            std::unique_ptr<SerialWorker> worker;
            {
                std::lock_guard lock(w.mutex);
                worker = std::move(w.*lane);
            }
            if (!worker) continue;
            more = true;
            worker->stop();
        }
    }
}

void awaitEffectStarts() {
    auto done = std::make_shared<std::promise<void>>();
    auto ended = done->get_future();
    submit(&Workers::starts, "gl-fx-start", [done] { done->set_value(); });
    ended.wait();
}

} // namespace gl::render
