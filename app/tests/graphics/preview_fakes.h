// What the preview strip's tests stand in for: the engine's preview calls (a script that
// logs every call and hands out preview handles whose frames the test adds) and a clock
// the test moves by hand.
#pragma once

#include "widgets/preview_fixture.h"

#include "scripted_engine_api.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <coroutine>
#include <memory>
#include <vector>

namespace previewfakes {

using namespace gl;

// Holds a coroutine until released.
struct Gate {
    bool open = false;
    // Room for one coroutine: a second wait() before release() would overwrite the first handle.
    std::coroutine_handle<> waiter;
    auto wait() {
        struct Awaiter {
            Gate *gate;
            // A gate that is already open lets the coroutine run on without suspending.
            bool await_ready() const { return gate->open; }
            void await_suspend(std::coroutine_handle<> h) { gate->waiter = h; }
            void await_resume() {}
        };
        return Awaiter{this};
    }
    // The handle is taken out before resuming, and nothing touches the gate afterwards. That
    // matters because the gate can live in the resumed coroutine's own frame, as in
    // PreviewScript::create, and may be gone when resume() returns.
    void release() {
        open = true;
        if (waiter) std::exchange(waiter, {}).resume();
    }
};

class FakeClock final : public PreviewClock {
public:
    int64_t nowMicros() const override { return now_ * 1000; }
    // The clock and the returned handle share the entry. Destroying the handle only marks it
    // cancelled; the next fireDue() removes it.
    std::unique_ptr<Timer> startTimer(int ms, std::function<void()> fire) override {
        auto entry = std::make_shared<Entry>(Entry{now_ + ms, std::move(fire), false});
        entries_.push_back(entry);
        return std::make_unique<Handle>(entry);
    }
    // Moves time on one millisecond at a time, firing what falls due.
    void advance(int64_t ms) {
        for (int64_t i = 0; i < ms; ++i) {
            ++now_;
            fireDue();
        }
    }
    // Runs callbacks that may themselves start or cancel timers. Hence the index loop, which
    // survives the vector growing, and the copied pointer, which keeps the entry alive while it
    // fires. A 0 ms timer started by a callback still fires in the same pass.
    void fireDue() {
        for (size_t i = 0; i < entries_.size(); ++i) {
            auto e = entries_[i];
            if (!e->cancelled && e->deadline <= now_) {
                // Marked before the call, so a timer fires once even if its callback comes back
                // into fireDue().
                e->cancelled = true;
                e->fire();
            }
        }
        std::erase_if(entries_, [](const auto &e) { return e->cancelled; });
        // Handles queued events at every millisecond step, so work posted by a callback runs at
        // that fake time and not after the whole advance.
        QCoreApplication::processEvents();
    }
    int64_t nowMs() const { return now_; }

private:
    struct Entry {
        int64_t deadline;
        std::function<void()> fire;
        bool cancelled;
    };
    struct Handle final : Timer {
        explicit Handle(std::shared_ptr<Entry> e) : entry(std::move(e)) {}
        ~Handle() override { entry->cancelled = true; }
        std::shared_ptr<Entry> entry;
    };
    int64_t now_ = 1'000'000;
    std::vector<std::shared_ptr<Entry>> entries_;
};

// Declared early because FakePreview points to the script, while its methods use the script's
// members and so are defined after it.
struct PreviewScript;

class FakePreview final : public FixturePreview {
public:
    FakePreview(PreviewScript *engine, int id, int64_t lights) : engine_(engine), id_(id), lights_(lights) {}
    QCoro::Task<void> runEffect(const Effect &effect) override;
    QCoro::Task<void> runEffectMix(const EffectMix &mix) override;
    QCoro::Task<void> setColorScheme(const EffectColorScheme &scheme) override;
    QCoro::Task<void> deleteOnEngine() override;
    EngineStream<LightData> stream() override;
    void dispose() override;
    bool isDisposed() const override { return disposed_; }

    // Null until stream() has been called; tests add frames through it.
    std::shared_ptr<EngineStream<LightData>::State> frames;
    int id() const { return id_; }
    int64_t lights() const { return lights_; }

private:
    PreviewScript *engine_;
    int id_;
    int64_t lights_;
    bool disposed_ = false;
};

struct PreviewScript {
    test::ScriptedEngineApi engine; // FixturePreview::create answers with create()
    FakeClock *clock = nullptr;
    QStringList log;
    std::vector<std::shared_ptr<FakePreview>> previews;
    int live = 0;    // made and not yet disposed
    // The highest value live has reached, which shows whether an old preview was still undisposed
    // when a new one was made.
    int maxLive = 0;
    bool holdCreate = false;
    // Points into the frames of suspended create() calls, so an entry is valid only until its gate
    // is released.
    std::vector<Gate *> createGates;
    std::function<void(const Effect &)> effectFailure; // throws to fail runEffect
    bool failScheme = false;
    std::vector<std::pair<int64_t, QString>> effectsSent; // (ms, source)

    // The call is logged before any hold, so a test can see a request that is still pending. The
    // id is taken after the hold, so previews are numbered from 1 in the order they are completed.
    QCoro::Task<std::shared_ptr<FixturePreview>> create(int64_t lights) {
        log << QStringLiteral("create %1").arg(lights);
        if (holdCreate) {
            Gate gate;
            createGates.push_back(&gate);
            co_await gate.wait();
        }
        auto p = std::make_shared<FakePreview>(this, int(previews.size()) + 1, lights);
        previews.push_back(p);
        maxLive = std::max(maxLive, ++live);
        co_return p;
    }
    void releaseCreates() {
        // The list is emptied first, because a resumed coroutine may lead to another create(),
        // whose gate then waits for the next release.
        auto gates = std::exchange(createGates, {});
        for (Gate *g : gates) g->release();
    }
    PreviewSources sources() {
        PreviewSources s;
        // The deleter does nothing, since the test owns the clock; it must outlive whatever uses
        // these sources.
        s.clock = std::shared_ptr<PreviewClock>(clock, [](PreviewClock *) {});
        return s;
    }
    // Returns the log and empties it, so each check sees only the calls since the last one.
    QStringList take() { return std::exchange(log, {}); }

    PreviewScript() {
        // The answer captures this, so the script must stay at the same address while the engine
        // can be called.
        engine.answer(&EngineApi::apiFixturePreviewFixturePreviewCreate, [this](int64_t n) { return create(n); });
    }
};

// Logs and timestamps the call before it can fail, so failed attempts are recorded too. An
// exception from effectFailure reaches whoever awaits the task. The script's clock must be set by
// then.
inline QCoro::Task<void> FakePreview::runEffect(const Effect &effect) {
    engine_->log << QStringLiteral("effect #%1 %2").arg(id_).arg(effect.source());
    engine_->effectsSent.emplace_back(engine_->clock->nowMs(), effect.source());
    if (engine_->effectFailure) engine_->effectFailure(effect);
    co_return;
}
inline QCoro::Task<void> FakePreview::runEffectMix(const EffectMix &mix) {
    engine_->log << QStringLiteral("mix #%1 %2").arg(id_).arg(mix.name());
    co_return;
}
inline QCoro::Task<void> FakePreview::setColorScheme(const EffectColorScheme &scheme) {
    engine_->log << QStringLiteral("scheme #%1 %2").arg(id_).arg(scheme.name());
    if (engine_->failScheme) throw EngineCallError("no scheme here");
    co_return;
}
inline QCoro::Task<void> FakePreview::deleteOnEngine() {
    engine_->log << QStringLiteral("delete #%1").arg(id_);
    co_return;
}
inline EngineStream<LightData> FakePreview::stream() {
    engine_->log << QStringLiteral("stream #%1").arg(id_);
    EngineStream<LightData> s;
    frames = s.state();
    // Captures the script and the id instead of this, so ending the stream can still be logged
    // after the preview is destroyed.
    frames->onEnd = [engine = engine_, id = id_] { engine->log << QStringLiteral("cancel #%1").arg(id); };
    return s;
}
// Repeated calls do nothing, so live drops once per preview and the log has one dispose line.
inline void FakePreview::dispose() {
    if (disposed_) return;
    disposed_ = true;
    --engine_->live;
    engine_->log << QStringLiteral("dispose #%1").arg(id_);
}

inline Effect effect(const QString &source, const QString &id = "fx", EffectRuntime runtime = EffectRuntime::wgsl) {
    return Effect(id, std::nullopt, "Effect", runtime, source, {});
}

// The id defaults to the same value for every source, so a test that needs effects with different
// identities has to pass one.
inline PreviewFixtureConfig withEffect(const QString &source, const QString &id = "fx",
                                EffectRuntime runtime = EffectRuntime::wgsl) {
    PreviewFixtureConfig c;
    c.effect = effect(source, id, runtime);
    return c;
}

inline LightData frameOf(std::vector<RgbColor> colors) { return LightData{makeSharedList(std::move(colors))}; }

} // namespace previewfakes
