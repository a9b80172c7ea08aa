// Effects in the library: storage, files, embedded copies and their update, and the
// documentation of the data an effect receives.
#include "core/ids.hpp"
#include "core/log.hpp"
#include "model/read.hpp"
#include "model/replies.hpp"
#include "core/engine.hpp"
#include "core/stream_hub.hpp"
#include "modules/effect_defaults.hpp"
#include "render/effect_errors.hpp"
#include "modules/files.hpp"
#include "modules/library_documents.hpp"
#include "playback/scene_state.hpp"
#include "render/colors.hpp"
#include "render/wgsl_program.hpp"
#include "wire/arguments.hpp"

#include <atomic>
#include <algorithm>
#include <cmath>
#include <sstream>

using gl::wire::Reply;
namespace model = gl::model;
namespace lib = gl::library;

namespace gl::library {

// Nothing is stored here. The effect has an id but no parameters and no embeddedFrom, and it
// enters the library when it is passed to effect_write.
model::Effect newEffect() {
    model::Effect e;
    e.id = freshId("effect");
    e.name = "New Effect";
    e.runtime = model::EffectRuntime::javascript;
    e.source = std::string(kNewEffectSource);
    return e;
}

model::Effect embedded(const model::Effect &libraryEffect) {
    model::Effect copy = libraryEffect;
    copy.id = freshId("embedded");
    // The origin is always the library effect, even for a copy of a copy. Embedding effect A gives
    // a copy from A; embedding that copy again also gives one from A, not from the first copy's
    // id, so updateLayers still finds it.
    copy.embeddedFrom = libraryEffect.embeddedFrom ? libraryEffect.embeddedFrom : std::optional(libraryEffect.id);
    return copy;
}

namespace {

// The new parameters, with the old value kept where a parameter of the same name and
// kind existed (numbers clamped to the new bounds).
std::vector<model::EffectParameter> carryOver(const std::vector<model::EffectParameter> &fresh,
                                              const std::vector<model::EffectParameter> &old) {
    // Starting from the fresh list means that the names, the order and the bounds are the new
    // ones. The old list lends values alone, and an old parameter without a counterpart
    // disappears.
    std::vector<model::EffectParameter> out = fresh;
    for (auto &p : out) {
        // The kind is the variant index. A parameter that keeps its name but turns from float to
        // integer therefore finds no match and keeps its new default.
        auto match = std::find_if(old.begin(), old.end(), [&](const model::EffectParameter &o) {
            return o.index() == p.index() && model::parameterName(o) == model::parameterName(p);
        });
        if (match == old.end()) continue;
        std::visit(
            [&](auto &target) {
                using T = std::decay_t<decltype(target)>;
                // This cannot throw, because the search accepted a match just when its index
                // equals that of the parameter being visited.
                const auto &source = std::get<T>(*match);
                if constexpr (std::is_same_v<T, model::EffectParameter_Float>) {
                    // std::clamp is undefined when its lower bound exceeds the upper one, so the
                    // bounds are sorted first. With min 10, max 0 and an old value of 12, lo is 0,
                    // hi is 10 and the result is 10.
                    const double lo = std::min(target.min, target.max), hi = std::max(target.min, target.max);
                    // An old NaN or infinity is dropped in favour of the new default. Clamping
                    // alone would not do, since NaN compares false with both bounds and would come
                    // through unchanged.
                    target.value = std::isfinite(source.value) ? std::clamp(source.value, lo, hi) : target.value;
                } else if constexpr (std::is_same_v<T, model::EffectParameter_Integer>) {
                    // An old 50 under new bounds of 0 to 20 becomes 20.
                    const auto lo = std::min(target.min, target.max), hi = std::max(target.min, target.max);
                    target.value = std::clamp(source.value, lo, hi);
                } else if constexpr (std::is_same_v<T, model::EffectParameter_Palette>) {
                    // The whole old palette is kept, its length included, even when the new
                    // default has another number of colours.
                    target.colors = source.colors;
                } else {
                    target.value = source.value;
                }
            },
            p);
    }
    return out;
}

// Replaces every embedded copy of the effect in the layers; true when one changed.
bool updateLayers(std::vector<model::Layer> &layers, const model::Effect &libraryEffect) {
    bool changed = false;
    for (auto &layer : layers) {
        // The empty test comes first, which makes the access behind it valid. An effect whose
        // embeddedFrom is absent compares unequal to every id, so it is skipped as well.
        if (!layer.effect || layer.effect->embeddedFrom != libraryEffect.id) continue;
        model::Effect copy = libraryEffect;
        // The copy keeps the id it has in the layer. Beyond that only its matching parameter
        // values survive: name, runtime and source all come from the library effect, replacing any
        // local edits to them.
        copy.id = layer.effect->id;
        copy.embeddedFrom = libraryEffect.id;
        copy.parameters = carryOver(libraryEffect.parameters, layer.effect->parameters);
        // Comparing the finished copy with the present one keeps unchanged layers out of the
        // result, so their mix or scene is neither written again nor counted.
        if (!(copy == *layer.effect)) {
            layer.effect = std::move(copy);
            changed = true;
        }
    }
    return changed;
}

// Returns the number of mixes and of scenes that changed, in that order. A mix with three
// refreshed layers counts once.
std::pair<int64_t, int64_t> updateEmbeddedInstances(const model::Effect &libraryEffect) {
    int64_t mixes = 0, scenes = 0;
    // Both loops share one transaction, so the mixes and the scenes are updated as one unit of
    // work on the store.
    store().transaction([&] {
        for (auto stored : allStored<model::EffectMix>(kEffectMixes)) {
            if (!updateLayers(stored.value.layers, libraryEffect)) continue;
            put(kEffectMixes, stored.value.id, stored.value);
            ++mixes;
        }
        for (auto stored : allStored<model::Scene>(kScenes)) {
            // Taken before updateLayers edits the scene in place, because the playing scene must
            // be compared with what was stored until now.
            const model::Scene before = stored.value;
            bool changed = false;
            // The compound assignment evaluates its right side each time. Writing it with a
            // short-circuiting or would stop updating after the first mix that changed.
            for (auto &[fixtureId, mix] : stored.value.effectMixes) changed |= updateLayers(mix.layers, libraryEffect);
            if (!changed) continue;
            put(kScenes, std::to_string(stored.value.id), stored.value);
            // A playing scene follows the update only when it plays what was stored: its unsaved
            // edits are the editor's, and saving them stores them as they are.
            PlayingScene::instance().replaceIfPlayingAsStored(before, stored.value);
            ++scenes;
        }
    });
    return {mixes, scenes};
}

std::string colorText(const model::RgbColor &c) {
    // The longest text, "[255, 255, 255]", has 15 characters and fills the 16 bytes with its
    // terminator. A longer format needs a larger buffer, or snprintf cuts it off.
    char buf[16];
    std::snprintf(buf, sizeof buf, "[%d, %d, %d]", c.r, c.g, c.b);
    return buf;
}

std::string dataDocumentation(const model::Effect &effect, const model::EffectColorScheme &scheme) {
    // WGSL effects get a text of their own; all that follows describes the JavaScript frame object
    // and must change together with it.
    if (effect.runtime == model::EffectRuntime::wgsl) return render::wgsl::documentation(effect, scheme);
    // The stream prints six significant digits by default, so a widened float32 such as
    // 0.1000000015 reads as 0.1.
    std::ostringstream out;
    out << "## frame\n\n"
        << "Every frame `render(frame)` colours the lights, 0 to 255 a channel: it writes them into `frame.lights` "
           "(`r, g, b` of light `i` at `3 * i`, all 0 when the frame starts) or returns an array with one colour "
           "`[r, g, b]` per light. It receives:\n\n"
        << "- `frame.count`: the number of lights; `frame.lights`: a `Float64Array` of `3 * frame.count` channels\n"
        << "- `frame.time`: seconds since the effect started; `frame.delta`: seconds since the previous frame\n"
        << "- `frame.bands`: `{high, midHigh, midLow, low}`, the band levels now over their reference level, 0 to 1\n"
        << "- `frame.averages`: an array of five such objects, averaged over longer and longer times\n"
        << "- `frame.beat`, `frame.downbeat`: true in the frame of a beat or a downbeat\n\n";
    out << "Effects are modern JavaScript (ES2022: `let` and `const`, arrow functions, classes, destructuring, "
           "`?.`, `??`, ...) without file, network, module or timer access.\n\n";
    out << "## frame.params\n\n";
    if (effect.parameters.empty()) out << "This effect has no parameters.\n";
    for (const auto &p : effect.parameters) {
        out << "- `frame.params." << model::parameterName(p) << "`: ";
        // Colour parameters are resolved through the given scheme, so a reference to a role shows
        // the colour it has there. The text is a snapshot: the values after "now" are those of the
        // effect passed in.
        std::visit(
            [&](const auto &c) {
                using T = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<T, model::EffectParameter_Color>)
                    out << "a colour, now " << colorText(render::resolve(scheme, c.value));
                else if constexpr (std::is_same_v<T, model::EffectParameter_Palette>)
                    out << "a palette: an array of " << c.colors.size() << " colours `[r, g, b]`";
                else if constexpr (std::is_same_v<T, model::EffectParameter_Float>)
                    out << "a number from " << c.min << " to " << c.max << ", now " << c.value;
                else if constexpr (std::is_same_v<T, model::EffectParameter_Integer>)
                    out << "a whole number from " << c.min << " to " << c.max << ", now " << c.value;
                else
                    out << "true or false, now " << (c.value ? "true" : "false");
            },
            p);
        out << "\n";
    }
    out << "\n## frame.colors\n\nThe colours of the scene's colour scheme, as `[r, g, b]`:\n\n";
    // The scheme need not hold all roles, so each colour comes from render::roleColor instead of a
    // walk over scheme.roles, and each role gets a line.
    for (int i = 0; i < 7; ++i) {
        const auto role = static_cast<model::ColorRole>(i);
        out << "- `frame.colors." << model::enumName(role) << "`: " << colorText(render::roleColor(scheme, role)) << "\n";
    }
    return out.str();
}

template <typename Job>
void withEffect(int64_t port, gl_effect *effect, Job job) {
    gl::entry(port, [&] {
        auto e = model::takeEffect(effect);
        // The lambda is mutable so that the captured effect can be moved into the job. In a const
        // lambda the same std::move would quietly copy it. This lets the job run once per capture,
        // since e is moved from afterwards.
        gl::runAsync(port, [e = std::move(e), job]() mutable { return job(std::move(e)); });
    });
}


} // namespace
} // namespace gl::library

extern "C" {

void engine_wire__effect__effect_list(int64_t port) {
    gl::runAsync(port, [] {
        std::vector<Reply> items;
        for (const auto &s : lib::allStored<model::Effect>(lib::kEffects))
            items.push_back(model::toReply(model::EffectItem{s.value.id, s.value.name, false, s.created, s.modified}));
        return Reply::success(Reply::list(std::move(items)));
    });
}

void engine_wire__effect__effect_read(int64_t port, gl_text *id) {
    gl::entry(port, [&] {
        const std::string key = model::takeText(id);
        gl::runAsync(port, [key] {
            return Reply::success(model::toReply(lib::require<model::Effect>(lib::kEffects, key, "effect")));
        });
    });
}

void engine_wire__effect__effect_write(int64_t port, gl_effect *effect) {
    lib::withEffect(port, effect, [](model::Effect e) {
        // The id becomes the storage key, so an empty one is refused before anything is written.
        if (e.id.empty()) throw gl::EngineFailure("an effect needs an id");
        lib::put(lib::kEffects, e.id, e);
        return Reply::unit();
    });
}

// Runs synchronously and returns its reply directly, which is why it takes no port.
gl_reply_object *engine_wire__effect__effect_create(void) {
    return gl::runSync([] { return Reply::success(model::toReply(lib::newEffect())); });
}

void engine_wire__effect__effect_embed(int64_t port, gl_effect *effect) {
    lib::withEffect(port, effect, [](model::Effect e) { return Reply::success(model::toReply(lib::embedded(e))); });
}

void engine_wire__effect__effect_delete_by_id(int64_t port, gl_text *id) {
    gl::entry(port, [&] {
        const std::string key = model::takeText(id);
        gl::runAsync(port, [key] {
            // This removes the library's entry alone. Copies embedded in mixes and scenes hold the
            // full effect by value and stay as they are.
            lib::store().remove(lib::kEffects, key);
            return Reply::unit();
        });
    });
}

void engine_wire__effect__effect_write_to_file(int64_t port, gl_effect *effect, gl_text *path) {
    gl::entry(port, [&] {
        // The path is released when this block ends, possibly before the file is written, so the
        // job captures the std::string read from it and not the pointer.
        gl::wire::Owned<gl_text, gl::wire::freeText> ownedPath(path);
        const std::string file = gl::wire::readText(path);
        lib::withEffect(port, effect, [file](model::Effect e) {
            lib::writeDocumentFile(file, lib::kEffectFormat, "effect", nlohmann::json(e));
            return Reply::unit();
        });
    });
}

void engine_wire__effect__effect_read_from_file(int64_t port, gl_text *path) {
    gl::entry(port, [&] {
        const std::string file = model::takeText(path);
        gl::runAsync(port, [file] {
            const auto json = lib::readDocumentFile(file, lib::kEffectFormat, "effect", "an effect file");
            model::Effect e;
            try {
                e = model::fromJson<model::Effect>(json);
            } catch (const model::FormatError &err) {
                // The format error says what is wrong in the JSON but is not tied to a file, so
                // the path is put in front of it.
                throw gl::EngineFailure(file + " is damaged: " + err.what());
            }
            // An import never overwrites what the library holds.
            if (e.id.empty() || lib::store().contains(lib::kEffects, e.id)) e.id = gl::freshId("effect");
            // The import is returned without being stored; it joins the library once it is written
            // with effect_write.
            return Reply::success(model::toReply(e));
        });
    });
}

void engine_wire__effect__effect_update_embedded_instances(int64_t port, gl_effect *effect) {
    lib::withEffect(port, effect, [](model::Effect e) {
        // The copies are refreshed from the effect passed in, which need not match the version in
        // the library. This call does not store the effect itself.
        const auto [mixes, scenes] = lib::updateEmbeddedInstances(e);
        return Reply::success(Reply::list({Reply::int64(mixes), Reply::int64(scenes)}));
    });
}

gl_reply_object *engine_wire__effect__effect_get_data_documentation(gl_effect *effect, gl_effect_color_scheme *scheme) {
    // Both arguments get their owners before any reading starts, so they are released even when
    // reading one of them throws. The lambda may use the raw pointers because runSync finishes
    // before the owners go out of scope.
    gl::wire::Owned<gl_effect, gl::wire::freeEffect> ownedEffect(effect);
    gl::wire::Owned<gl_effect_color_scheme, gl::wire::freeEffectColorScheme> ownedScheme(scheme);
    return gl::runSync([&] {
        return Reply::success(
            Reply::text(lib::dataDocumentation(model::readEffect(effect), model::readEffectColorScheme(scheme))));
    });
}

void engine_wire__effect__effect_to_json(int64_t port, gl_effect *effect) {
    lib::withEffect(port, effect, [](model::Effect e) { return Reply::success(Reply::text(model::dumpJson(nlohmann::json(e)))); });
}

void engine_wire__effect__effect_item_to_json(int64_t port, gl_effect_item *item) {
    gl::entry(port, [&] {
        auto i = model::takeEffectItem(item);
        gl::runAsync(port, [i] {
            // The keys are written out by hand here, so a field added to EffectItem appears in
            // this JSON only when it is added to this list.
            nlohmann::json j{{"id", i.id}, {"name", i.name}, {"flag", i.flag}, {"firstTime", i.firstTime},
                             {"secondTime", i.secondTime}};
            return Reply::success(Reply::text(model::dumpJson(j)));
        });
    });
}

} // extern "C"

namespace {

gl::StreamHub &effectErrorSinks() {
    // Created on first use and never deleted, so the pointer in the shutdown hook and any late
    // post still refer to a living hub while the process ends. Initialising a static local happens
    // once even with several threads, so one hook is registered.
    static gl::StreamHub *hub = [] {
        auto *h = new gl::StreamHub();
        gl::Engine::instance().addShutdownHook([h] { h->closeAll(); });
        return h;
    }();
    return *hub;
}

} // namespace

void gl::library::postEffectError(const model::EffectError &error) noexcept {
    try {
        // Stays inside the try because the first call also creates the hub, which can fail like
        // the conversion or the post. The function is noexcept, so an exception that escaped it
        // would end the process; the error is logged instead.
        effectErrorSinks().post(Reply::success(model::toReply(error)));
    } catch (...) {
        gl::logError({"an effect error is lost: ", gl::currentFailure()});
    }
}

extern "C" void engine_wire__effect__create_effect_error_stream(int64_t port, gl_text *sink) {
    gl::entry(port, [&] {
        const std::string text = model::takeText(sink);
        gl::runAsync(port, [text] {
            auto sinkPort = gl::wire::parseSinkPort(text);
            if (!sinkPort) throw gl::EngineFailure("unreadable stream sink port: '" + text + "'");
            // Reached only with a readable port; the throw above leaves the hub unchanged.
            effectErrorSinks().add(*sinkPort);
            return Reply::unit();
        });
    });
}
