// Effect doubles for what real programs cannot be made to do on cue: a start, a frame or a
// stop that waits at a gate the test opens. A JavaScript effect whose source reads
// "fake:R,G,B" plus any of ";slowstart", ";slowframe", ";slowstop", ";fail" is one of
// them (every light R,G,B); every other effect starts as the engine starts it.
#pragma once

#include "render/effect_workers.hpp"
#include "../wire/reply_capture.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace gltest::fake {

using namespace gl::model;
using namespace std::chrono_literals;

// Waits until the test opens it; never longer than the hang guard, so a fault fails a test
// instead of hanging it.
class Gate {
public:
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    void pass() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        cv_.notify_all();
        cv_.wait_for(lock, gltest::kHangGuard, [this] { return open_; });
        --waiting_;
    }
    // True once someone waits here.
    bool awaited(std::chrono::milliseconds limit = gltest::kHangGuard) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, limit, [this] { return waiting_ > 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
    int waiting_ = 0;
};

struct Controls {
    Gate start, frame, stop;
    std::atomic<int> starts{0}, stops{0};
    std::atomic<bool> stoppedOnCaller{false}; // a stop ran on the thread that made the fakes
    std::thread::id caller = std::this_thread::get_id();
};

class Instance final : public gl::render::EffectInstance {
public:
    Instance(std::shared_ptr<Controls> c, gl::render::Rgb colour, bool slowFrame, bool slowStop)
        : c_(std::move(c)), colour_(colour), slowFrame_(slowFrame), slowStop_(slowStop) {}
    ~Instance() override {
        if (slowStop_) c_->stop.pass();
        if (std::this_thread::get_id() == c_->caller) c_->stoppedOnCaller = true;
        ++c_->stops;
    }
    void setScheme(const EffectColorScheme &) override {}
    void begin(const gl::render::FrameInput &input) override { count_ = input.count; }
    void finish(std::vector<gl::render::Rgb> &out) override {
        if (slowFrame_) c_->frame.pass();
        out.assign(count_, colour_);
    }
    bool parked() const override { return false; }

private:
    std::shared_ptr<Controls> c_;
    gl::render::Rgb colour_;
    bool slowFrame_, slowStop_;
    size_t count_ = 0;
};

// Puts the doubles in for the object's lifetime.
class Starter {
public:
    Starter() : c_(std::make_shared<Controls>()) {
        gl::render::setEffectStarter([c = c_](const Effect &e, const EffectColorScheme &s,
                                              const gl::render::RuntimeLimits &l) -> gl::render::StartedEffect {
            if (e.source.rfind("fake:", 0) != 0) return gl::render::startEffect(e, s, l);
            auto has = [&](const char *flag) { return e.source.find(flag) != std::string::npos; };
            int r = 0, g = 0, b = 0;
            std::sscanf(e.source.c_str(), "fake:%d,%d,%d", &r, &g, &b);
            if (has(";slowstart")) c->start.pass();
            ++c->starts;
            gl::render::StartedEffect started;
            if (has(";fail")) started.error = EffectError_CompileError{e.id, "it does not start", {1}};
            else
                started.instance = std::make_unique<Instance>(c, gl::render::Rgb{r / 255.0, g / 255.0, b / 255.0},
                                                              has(";slowframe"), has(";slowstop"));
            return started;
        });
    }
    ~Starter() {
        c_->start.open();
        c_->frame.open();
        c_->stop.open();
        gl::render::setEffectStarter({});
    }
    Starter(const Starter &) = delete;
    Starter &operator=(const Starter &) = delete;

    Controls &operator*() const { return *c_; }
    Controls *operator->() const { return c_.get(); }

private:
    std::shared_ptr<Controls> c_;
};

inline Effect effect(std::string source, std::string id = "fake") {
    return Effect{std::move(id), std::nullopt, "Fake", EffectRuntime::javascript, std::move(source), {}};
}

// Polls a state another thread reaches (the bound only guards against a hang).
template <typename State>
bool eventually(State state, std::chrono::milliseconds limit = gltest::kHangGuard) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!state()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

} // namespace gltest::fake
