// Preview objects: a virtual strip of lights that plays an effect or an effect mix
// and posts every frame to its subscribers. The host holds them by address with a
// reference count; every address it hands back is looked up in the registry of live
// objects, never dereferenced blindly.
#include "core/engine.hpp"
#include "core/log.hpp"
#include "core/stream_hub.hpp"
#include "model/read.hpp"
#include "model/replies.hpp"
#include "playback/playback.hpp"
#include "render/effect_workers.hpp"
#include "render/mix_renderer.hpp"
#include "wire/arguments.hpp"
#include "wire/post.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

using gl::wire::Reply;
namespace model = gl::model;

namespace gl::preview {

namespace {

constexpr uint32_t kMaxLights = 100000;

struct Preview {
    explicit Preview(uint32_t n) : count(n) {}
    ~Preview() {
        if (!deleted)
            for (int64_t sink : sinks.sinks()) sinks.finish(sink, Reply::closeStream());
    }
    Preview(const Preview &) = delete;
    Preview &operator=(const Preview &) = delete;

    int64_t refs = 1; // guarded by the registry's mutex
    const uint32_t count;

    std::mutex mutex; // guards everything below
    bool deleted = false;
    render::MixRenderer renderer;
    model::EffectColorScheme scheme;
    StreamHub sinks;
    std::vector<model::RgbColor> frame;
};

struct Registry {
    std::mutex mutex;
    std::unordered_map<const void *, std::shared_ptr<Preview>> live;
};

Registry &registry() {
    static auto *r = new Registry();
    return *r;
}

std::shared_ptr<Preview> add(uint32_t count) {
    auto p = std::make_shared<Preview>(count);
    auto &r = registry();
    std::lock_guard lock(r.mutex);
    r.live.emplace(p.get(), p);
    return p;
}

// The object at the address with the count its call handed over dropped; the
// returned pointer keeps it alive for the call. Null for an unknown address.
std::shared_ptr<Preview> takeHandle(uintptr_t address) noexcept {
    const void *key = reinterpret_cast<const void *>(address);
    std::shared_ptr<Preview> p;
    auto &r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.live.find(key);
    if (it == r.live.end()) return nullptr;
    p = it->second;
    if (--p->refs <= 0) r.live.erase(it);
    return p;
}


// Stops rendering and closes the frame stream; the object itself lives until its
// last count is dropped. Its effects stop here, after the lock: on the worker (a delete,
// whose answer follows), on the reaper (the last count dropped) or at the engine's stop.
void shutDown(Preview &p) {
    render::MixRenderer old;
    {
        std::lock_guard lock(p.mutex);
        if (p.deleted) return;
        p.deleted = true;
        old = std::move(p.renderer);
        for (int64_t sink : p.sinks.sinks()) p.sinks.finish(sink, Reply::closeStream());
    }
    old.stopHere();
}

constexpr const char *kGone = "this preview object does not exist or has been deleted";

} // namespace

void retain(const void *address) noexcept {
    auto &r = registry();
    std::lock_guard lock(r.mutex);
    if (auto it = r.live.find(address); it != r.live.end()) ++it->second->refs;
}

void release(const void *address) noexcept {
    std::shared_ptr<Preview> last;
    {
        auto &r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.live.find(address);
        if (it == r.live.end()) return;
        if (--it->second->refs > 0) return;
        last = std::move(it->second);
        r.live.erase(it);
    }
    // The last count may be dropped on any thread (the host's finalizer): the stop is the
    // reaper's, which waits for a frame being rendered and for the effects to end.
    try {
        render::retireWork([last = std::move(last)] { shutDown(*last); });
    } catch (...) {
        logError({"a preview is not shut down: ", currentFailure()});
    }
}

size_t liveCount() {
    auto &r = registry();
    std::lock_guard lock(r.mutex);
    return r.live.size();
}

void stopAll() {
    std::vector<std::shared_ptr<Preview>> previews;
    {
        auto &r = registry();
        std::lock_guard lock(r.mutex);
        for (const auto &[key, p] : r.live) previews.push_back(p);
    }
    for (const auto &p : previews) shutDown(*p);
}

bool renderAll(const render::FrameInput &input) {
    std::vector<std::shared_ptr<Preview>> previews;
    {
        auto &r = registry();
        std::lock_guard lock(r.mutex);
        previews.reserve(r.live.size());
        for (const auto &[key, p] : r.live) previews.push_back(p);
    }
    // Every frame is posted once all are rendered: the host then takes the frame's
    // previews in one wake, not one wake for each preview as its effects finish.
    std::vector<std::pair<std::shared_ptr<Preview>, Reply>> frames;
    frames.reserve(previews.size());
    auto postAll = [&frames] {
        for (auto &[p, frame] : frames) {
            std::lock_guard lock(p->mutex);
            if (!p->deleted) p->sinks.post(frame); // nothing after the stream's end
        }
    };
    try {
        for (const auto &p : previews) {
            std::lock_guard lock(p->mutex);
            if (p->deleted || p->sinks.empty()) continue;
            render::FrameInput in = input;
            in.count = p->count;
            p->renderer.render(in, p->frame);
            frames.emplace_back(p, Reply::success(model::toReply(model::LightData{p->frame})));
        }
    } catch (...) {
        postAll(); // what was rendered before the failure, as when each went out at once
        throw;
    }
    postAll();
    return !frames.empty();
}

} // namespace gl::preview

namespace {

using gl::preview::Preview;

void withPreview(int64_t port, uintptr_t address, const std::function<void(std::shared_ptr<Preview>)> &body) {
    // The handed count is dropped first, so no later failure can leak it.
    auto p = gl::preview::takeHandle(address);
    gl::entry(port, [&] { body(std::move(p)); });
}

} // namespace

extern "C" {

void engine_wire__fixture_preview__FixturePreview_create(int64_t port, uint32_t light_count) {
    gl::runAsync(port, [light_count] {
        if (light_count == 0) throw gl::EngineFailure("a preview needs at least one light");
        if (light_count > gl::preview::kMaxLights)
            throw gl::EngineFailure("a preview can show at most " + std::to_string(gl::preview::kMaxLights) + " lights");
        auto p = gl::preview::add(light_count);
        gl::playback::start();
        const auto size = static_cast<int64_t>(sizeof(Preview) + light_count * sizeof(model::RgbColor));
        return Reply::success(model::previewHandleReply(reinterpret_cast<std::uintptr_t>(p.get()), size));
    });
}

void engine_wire__fixture_preview__FixturePreview_delete(int64_t port, uintptr_t preview) {
    withPreview(port, preview, [port](std::shared_ptr<Preview> p) {
        gl::runAsync(port, [p] {
            if (p) gl::preview::shutDown(*p);
            return Reply::unit();
        });
    });
}

void engine_wire__fixture_preview__FixturePreview_run_effect(int64_t port, uintptr_t preview, gl_effect *effect) {
    withPreview(port, preview, [&](std::shared_ptr<Preview> p) {
        auto e = model::takeEffect(effect);
        // Its failures are effect errors, a refusal while the engine is stopped too.
        gl::runAsync(port, [p, e = std::move(e)] {
            auto failed = [](const model::EffectError &error) {
                return Reply::list({Reply::int64(GL_ACTION_ERROR), model::toReply(error)});
            };
            if (auto why = gl::Engine::instance().refusal()) return failed(model::EffectError_InternalError{e.id, *why});
            if (!p) return failed(model::EffectError_InternalError{e.id, gl::preview::kGone});
            model::EffectColorScheme scheme;
            {
                std::lock_guard lock(p->mutex);
                if (p->deleted) return failed(model::EffectError_InternalError{e.id, gl::preview::kGone});
                scheme = p->scheme;
                // The program it plays already, with other values: it goes on with them.
                if (p->renderer.updateSingle(e, scheme)) return Reply::unit();
            }
            // Started here, on the worker: the preview plays on meanwhile.
            std::optional<model::EffectError> error;
            auto next = gl::render::MixRenderer::forEffect(e, scheme, error);
            // A program that does not start leaves the preview playing what it played.
            if (error) return failed(*error);
            {
                std::lock_guard lock(p->mutex);
                if (!p->deleted) {
                    if (!(p->scheme == scheme)) next.setScheme(p->scheme);
                    std::swap(p->renderer, next);
                }
            }
            return Reply::unit();
        }, gl::WhenStopped::serve);
    });
}

void engine_wire__fixture_preview__FixturePreview_run_effect_mix(int64_t port, uintptr_t preview, gl_effect_mix *mix) {
    withPreview(port, preview, [&](std::shared_ptr<Preview> p) {
        auto m = model::takeEffectMix(mix);
        gl::runAsync(port, [p, m = std::move(m)] {
            if (!p) throw gl::EngineFailure(gl::preview::kGone);
            std::vector<std::shared_ptr<gl::render::PendingStart>> starts;
            {
                std::lock_guard lock(p->mutex);
                if (p->deleted) throw gl::EngineFailure(gl::preview::kGone);
                starts = p->renderer.play(m, p->scheme);
            }
            // The answer comes once the new layers play: their starts end here, off the render
            // loop, and are swapped in before the next frame.
            for (const auto &start : starts) start->wait(std::chrono::seconds(10));
            if (!starts.empty()) {
                std::lock_guard lock(p->mutex);
                if (!p->deleted) p->renderer.swapStarted();
            }
            return Reply::unit();
        });
    });
}

void engine_wire__fixture_preview__FixturePreview_set_color_scheme(int64_t port, uintptr_t preview,
                                                                   gl_effect_color_scheme *scheme) {
    withPreview(port, preview, [&](std::shared_ptr<Preview> p) {
        auto s = model::takeEffectColorScheme(scheme);
        gl::runAsync(port, [p, s = std::move(s)] {
            if (!p) throw gl::EngineFailure(gl::preview::kGone);
            std::lock_guard lock(p->mutex);
            if (p->deleted) throw gl::EngineFailure(gl::preview::kGone);
            p->scheme = s;
            p->renderer.setScheme(s);
            return Reply::unit();
        });
    });
}

void engine_wire__fixture_preview__FixturePreview_stream(int64_t port, uintptr_t preview, gl_text *sink) {
    withPreview(port, preview, [&](std::shared_ptr<Preview> p) {
        const std::string text = model::takeText(sink);
        gl::runAsync(port, [p, text] {
            auto sinkPort = gl::wire::parseSinkPort(text);
            if (!sinkPort) throw gl::EngineFailure("unreadable stream sink port: '" + text + "'");
            if (!p) {
                gl::wire::post(*sinkPort, Reply::error(gl::preview::kGone));
                return Reply::unit();
            }
            {
                std::lock_guard lock(p->mutex);
                if (p->deleted) {
                    gl::wire::post(*sinkPort, Reply::closeStream());
                    return Reply::unit();
                }
                p->sinks.add(*sinkPort);
            }
            gl::playback::wake(); // its first frame now, also when nothing else was rendered
            return Reply::unit();
        });
    });
}

} // extern "C"
