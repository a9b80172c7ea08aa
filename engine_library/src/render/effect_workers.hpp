// Where effects start and stop: never on the render loop. A start (a compile, the top-level
// code, a pipeline) runs on the starter thread while what plays goes on; a stop (which may
// wait for a stuck program) runs on the reaper thread. Both threads start on first use and
// end with `drainEffectWork`.
#pragma once

#include "render/effect_runtime.hpp"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace gl::render {

// How effects are started; tests put a double in (reset with an empty function).
using EffectStarter =
    std::function<StartedEffect(const model::Effect &, const model::EffectColorScheme &, const RuntimeLimits &)>;
void setEffectStarter(EffectStarter starter);
StartedEffect startWithStarter(const model::Effect &effect, const model::EffectColorScheme &scheme,
                               const RuntimeLimits &limits);

// One start handed to the starter thread. Its error, when it fails, is posted on the
// effect-error stream.
class PendingStart {
public:
    // Whether the start has ended (then `take` answers at once).
    bool done() const { return done_.load(std::memory_order_acquire); }
    // The started instance (null when the start failed), once; null before it is done.
    std::unique_ptr<EffectInstance> take();
    const model::Effect &effect() const { return effect_; }
    const model::EffectColorScheme &scheme() const { return scheme_; }
    // Nobody wants it any more: an instance that comes is stopped at once.
    void cancel();
    // Waits until it has ended, at most `limit`.
    bool wait(std::chrono::milliseconds limit);

    PendingStart(model::Effect effect, model::EffectColorScheme scheme, RuntimeLimits limits)
        : effect_(std::move(effect)), scheme_(std::move(scheme)), limits_(limits) {}

private:
    friend std::shared_ptr<PendingStart> startOffLoop(const model::Effect &, const model::EffectColorScheme &,
                                                      const RuntimeLimits &);
    void run();
    void fail(const model::EffectError &error);

    const model::Effect effect_;
    const model::EffectColorScheme scheme_;
    const RuntimeLimits limits_;
    std::mutex mutex_;
    std::condition_variable ended_;
    std::atomic<bool> done_{false};
    bool cancelled_ = false;
    std::unique_ptr<EffectInstance> instance_;
};

std::shared_ptr<PendingStart> startOffLoop(const model::Effect &effect, const model::EffectColorScheme &scheme,
                                           const RuntimeLimits &limits);

// Stops the instance on the reaper thread.
void retire(std::unique_ptr<EffectInstance> instance) noexcept;
// Runs a job that may wait (a stop) on the reaper thread.
void retireWork(std::function<void()> job) noexcept;

// Every start and stop handed over so far has run, and both threads have ended.
void drainEffectWork();
// Every start handed over so far has ended (tests and benchmarks).
void awaitEffectStarts();

} // namespace gl::render
