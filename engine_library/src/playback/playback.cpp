// The render loop and the playing scene's fixtures: the latest frame of each fixture is
// kept here, where the device output (fixtures/runtime) takes it from.
#include "playback/playback.hpp"

#include "core/clock.hpp"
#include "core/engine.hpp"
#include "core/log.hpp"
#include "core/thread_name.hpp"
#include "core/thread_priority.hpp"
#include "audio/audio_signal.hpp"
#include "playback/scene_state.hpp"
#include "render/effect_workers.hpp"
#include "render/mix_renderer.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace gl::playback {

namespace {

struct FixtureRender {
    model::EffectMix mix;
    render::MixRenderer renderer;
    BeatLatch beats; // the marks since this fixture's last device frame
};

// Owned by whoever renders the scene (the loop's thread, or a test); frames are read
// from any thread.
struct SceneRenderState {
    std::mutex renderMutex; // one renderer at a time
    std::optional<uint64_t> generation; // of the playing state last looked at
    std::optional<model::Scene> scene;
    std::map<std::string, FixtureRender> fixtures;
    std::set<std::string> deviceFixtures; // rendered for their devices' frames, not by the loop

    std::mutex framesMutex;
    std::map<std::string, std::vector<model::RgbColor>> frames;
    std::map<std::string, size_t> lightCounts;
};

SceneRenderState &sceneState() {
    static auto *s = new SceneRenderState();
    return *s;
}

class Loop {
public:
    static Loop &instance() {
        static auto *loop = new Loop();
        return *loop;
    }

    void start() {
        std::lock_guard lock(mutex_);
        if (thread_.joinable() || joining_ > 0 || Engine::instance().threadsStopped()) return;
        if (!hooked_) {
            hooked_ = true;
            Engine::instance().addShutdownHook([this] { stop(); });
        }
        stopping_ = false;
        audio::startSignal();
        thread_ = std::thread([this] { runThread("gl-render", [this] { run(); }); });
    }

    void wake() {
        {
            std::lock_guard lock(mutex_);
            woken_ = true;
        }
        wake_.notify_all();
    }

    bool resting() {
        std::lock_guard lock(mutex_);
        return resting_;
    }

private:
    // The loop first, so no frame is rendered or posted once this returns; then the previews
    // it rendered and the scene's effects, whose threads end with their renderers.
    void stop() {
        // The thread is taken out under the lock, so two stops never join it both; until it has
        // ended no start makes another beside it.
        std::thread thread;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            thread = std::move(thread_);
            if (thread.joinable()) ++joining_;
        }
        wake_.notify_all();
        if (thread.joinable()) {
            thread.join();
            std::lock_guard lock(mutex_);
            --joining_;
        }
        preview::stopAll();
        {
            auto &s = sceneState();
            std::lock_guard lock(s.renderMutex);
            s.fixtures.clear();
            s.scene.reset();
            s.generation.reset();
            std::lock_guard framesLock(s.framesMutex);
            s.frames.clear();
        }
        render::drainEffectWork(); // every effect handed to the reaper has stopped
    }

    // Renders one frame; false when there was nothing to render.
    bool renderFrame() {
        try {
            const auto signal = audio::latestSignal();
            const auto marks = beats_.take(signal);
            render::FrameInput input;
            input.now = clock::seconds();
            input.audio = render::audioInput(signal.data, marks.beat, marks.downbeat);
            const bool previews = preview::renderAll(input);
            return renderPlayingScene(input) || previews;
        } catch (...) {
            // A frame that fails is dropped; the next one starts afresh.
            logError({"a frame failed: ", currentFailure()});
            return true;
        }
    }

    void run() {
        raiseThreadPriority("the render loop");
        const auto period = std::chrono::duration_cast<clock::Duration>(std::chrono::duration<double>(1 / kFramesPerSecond));
        auto next = clock::now();
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            // A wake from here on is seen below, whether or not this frame finds what it announced.
            woken_ = false;
            lock.unlock();
            const bool rendered = renderFrame();
            lock.lock();
            if (!rendered) {
                beats_.reset();
                resting_ = true;
                wake_.wait(lock, [this] { return stopping_ || woken_; });
                resting_ = false;
                next = clock::now(); // what woke it gets its first frame at once
                continue;
            }
            next += period;
            const auto now = clock::now();
            if (next < now) next = now; // fell behind: do not race to catch up
            clock::waitUntil(wake_, lock, next, [this] { return stopping_; }, kFrameWait);
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
    bool stopping_ = false;
    int joining_ = 0; // stops joining a thread taken out
    bool hooked_ = false;
    bool woken_ = false;   // something may have come to render since the last frame began
    bool resting_ = false; // waiting without a deadline
    BeatLatch beats_;      // the loop's thread only
};

} // namespace

void start() { Loop::instance().start(); }
void wake() { Loop::instance().wake(); }
bool resting() { return Loop::instance().resting(); }

std::optional<std::vector<model::RgbColor>> fixtureFrame(const std::string &fixtureId) {
    auto &s = sceneState();
    std::lock_guard lock(s.framesMutex);
    auto it = s.frames.find(fixtureId);
    if (it == s.frames.end()) return std::nullopt;
    return it->second;
}

bool copyFixtureFrame(const std::string &fixtureId, std::span<model::RgbColor> lights) {
    auto &s = sceneState();
    std::lock_guard lock(s.framesMutex);
    auto it = s.frames.find(fixtureId);
    if (it == s.frames.end()) return false;
    std::copy_n(it->second.begin(), std::min(lights.size(), it->second.size()), lights.begin());
    return true;
}

void setFixtureLightCount(const std::string &fixtureId, size_t lights) {
    auto &s = sceneState();
    std::lock_guard lock(s.framesMutex);
    s.lightCounts[fixtureId] = std::max<size_t>(lights, 1);
}

void setFixtureLightCounts(std::map<std::string, size_t> lights) {
    for (auto &[id, count] : lights) count = std::max<size_t>(count, 1);
    auto &s = sceneState();
    std::lock_guard lock(s.framesMutex);
    s.lightCounts = std::move(lights);
}

BeatLatch::Marks BeatLatch::take(const audio::SignalFrame &newest) {
    // The frame's own flags are not read: the loop may see one analysis frame twice, or none.
    Marks marks;
    if (known_) {
        marks.beat = newest.beats != beats_;
        marks.downbeat = newest.downbeats != downbeats_;
    }
    known_ = true;
    beats_ = newest.beats;
    downbeats_ = newest.downbeats;
    return marks;
}

namespace {

// Follows the playing state (under the render mutex): false when no scene plays (its frames are dropped).
bool syncScene(SceneRenderState &s) {
    auto &playing = library::PlayingScene::instance();
    const uint64_t generation = playing.generation();
    if (s.generation != generation) {
        auto scene = playing.scene();
        if (!scene) {
            s.generation = generation;
            s.scene.reset();
            s.fixtures.clear(); // their effects stop on the reaper
            std::lock_guard lock(s.framesMutex);
            s.frames.clear();
            return false;
        }
        if (!s.scene || !(*s.scene == *scene)) {
            const bool schemeChanged = !s.scene || !(s.scene->colorScheme == scene->colorScheme);
            std::map<std::string, FixtureRender> next;
            for (const auto &[fixtureId, mix] : scene->effectMixes) {
                FixtureRender f;
                bool changed = true;
                if (auto old = s.fixtures.find(fixtureId); old != s.fixtures.end()) {
                    changed = !(old->second.mix == mix);
                    f = std::move(old->second);
                }
                if (changed || schemeChanged) {
                    f.renderer.play(mix, scene->colorScheme);
                    f.mix = mix;
                }
                next.emplace(fixtureId, std::move(f));
            }
            s.fixtures = std::move(next); // the fixtures left out stop on the reaper
            s.scene = std::move(scene);
            std::lock_guard lock(s.framesMutex);
            std::erase_if(s.frames, [&](const auto &frame) {
                return std::none_of(s.scene->fixtures.begin(), s.scene->fixtures.end(),
                                    [&](const auto &f) { return f.first == frame.first; });
            });
        }
        s.generation = generation; // not before: a frame that failed midway looks again
    }
    return s.scene.has_value();
}

// One frame of the scene's fixtures that `wanted` picks (under the render mutex): every layer of
// them begun first, so they go to the effect host together, then each finished and kept.
template <typename Wanted, typename Marks>
void renderFixtures(SceneRenderState &s, const render::FrameInput &input, Wanted wanted, Marks marks) {
    struct Job {
        const std::string *id;
        const model::FixtureState *state;
        FixtureRender *render;
        render::FrameInput input;
    };
    std::vector<Job> jobs;
    {
        // The counts of the fixtures wanted only: a copy of them all would be a string and a node each.
        std::lock_guard lock(s.framesMutex);
        for (const auto &[fixtureId, state] : s.scene->fixtures) {
            if (!wanted(fixtureId)) continue;
            auto c = s.lightCounts.find(fixtureId);
            auto f = s.fixtures.find(fixtureId);
            Job job{&fixtureId, &state, f != s.fixtures.end() ? &f->second : nullptr, input};
            job.input.count = c != s.lightCounts.end() ? c->second : kDefaultFixtureLights;
            jobs.push_back(std::move(job));
        }
    }
    for (auto &job : jobs) {
        if (job.render) marks(*job.render, job.input);
        if (job.state->isOn && job.render) job.render->renderer.begin(job.input);
    }
    std::vector<std::pair<const std::string *, std::vector<model::RgbColor>>> frames;
    for (auto &job : jobs) {
        std::vector<model::RgbColor> colors(job.input.count);
        if (job.state->isOn && job.render) {
            job.render->renderer.finish(job.input, colors);
            const double b = job.state->brightness;
            const double level = std::isfinite(b) ? std::clamp(b, 0.0, 1.0) : 0.0;
            if (level < 1)
                for (auto &px : colors)
                    px = {static_cast<uint8_t>(std::lround(px.r * level)), static_cast<uint8_t>(std::lround(px.g * level)),
                          static_cast<uint8_t>(std::lround(px.b * level))};
        }
        frames.emplace_back(job.id, std::move(colors));
    }
    std::lock_guard lock(s.framesMutex);
    for (auto &[id, colors] : frames) s.frames[*id] = std::move(colors);
}

} // namespace

bool renderPlayingScene(const render::FrameInput &input) {
    auto &s = sceneState();
    std::lock_guard renderLock(s.renderMutex);
    if (!syncScene(s)) return false;
    bool any = false;
    renderFixtures(
        s, input,
        [&](const std::string &id) {
            const bool mine = !s.deviceFixtures.count(id);
            any = any || mine;
            return mine;
        },
        [](FixtureRender &, render::FrameInput &) {});
    return any;
}

void renderForDevices(const std::vector<std::string> &fixtureIds, const audio::SignalFrame &signal, clock::TimePoint deadline) {
    auto &s = sceneState();
    std::lock_guard renderLock(s.renderMutex);
    if (!syncScene(s)) return;
    render::FrameInput input;
    // The frame is of the moment it is shown.
    input.now = clock::seconds() + std::chrono::duration<double>(std::max(deadline - clock::now(), clock::Duration::zero())).count();
    input.audio = render::audioInput(signal.data, false, false);
    input.deadline = deadline;
    renderFixtures(
        s, input, [&](const std::string &id) { return std::find(fixtureIds.begin(), fixtureIds.end(), id) != fixtureIds.end(); },
        [&](FixtureRender &f, render::FrameInput &in) {
            const auto m = f.beats.take(signal);
            in.audio.beat = m.beat;
            in.audio.downbeat = m.downbeat;
        });
}

void setDeviceFixtures(std::set<std::string> fixtureIds) {
    auto &s = sceneState();
    {
        std::lock_guard renderLock(s.renderMutex);
        s.deviceFixtures = std::move(fixtureIds);
    }
    wake(); // the loop takes up what no device renders now
}

} // namespace gl::playback
