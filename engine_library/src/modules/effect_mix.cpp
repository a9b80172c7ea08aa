// Effect mixes and layers in the library, and their files.
#include "core/ids.hpp"
#include "model/read.hpp"
#include "model/replies.hpp"
#include "modules/files.hpp"
#include "modules/library_documents.hpp"
#include "wire/arguments.hpp"

using gl::wire::Reply;
namespace model = gl::model;
namespace lib = gl::library;

namespace gl::library {

// The mix starts without layers and is not stored; effect_mix_write does that once the app sends
// it back.
model::EffectMix newEffectMix() {
    model::EffectMix mix;
    mix.id = freshId("mix");
    mix.name = "New Effect Mix";
    return mix;
}

} // namespace gl::library

namespace {

// Common path of the calls that take a whole mix: it is turned into a value on the calling side,
// then moved into the queued job. The lambda must be mutable, or m would be const inside it and
// the move would silently become a copy. The job is captured by value because it outlives this
// call.
template <typename Job>
void withMix(int64_t port, gl_effect_mix *mix, Job job) {
    gl::entry(port, [&] {
        auto m = model::takeEffectMix(mix);
        gl::runAsync(port, [m = std::move(m), job]() mutable { return job(std::move(m)); });
    });
}


} // namespace

extern "C" {

void engine_wire__effect_mix__effect_mix_list(int64_t port) {
    gl::runAsync(port, [] {
        std::vector<Reply> items;
        // Whole mixes are loaded, but only id, name and the two times go out, so the app has to
        // call effect_mix_read for the layers.
        for (const auto &s : lib::allStored<model::EffectMix>(lib::kEffectMixes))
            items.push_back(model::toReply(model::EffectMixItem{s.value.id, s.value.name, s.created, s.modified}));
        return Reply::success(Reply::list(std::move(items)));
    });
}

void engine_wire__effect_mix__effect_mix_read(int64_t port, gl_text *id) {
    gl::entry(port, [&] {
        const std::string key = model::takeText(id);
        gl::runAsync(port, [key] {
            return Reply::success(model::toReply(lib::require<model::EffectMix>(lib::kEffectMixes, key, "effect mix")));
        });
    });
}

void engine_wire__effect_mix__effect_mix_write(int64_t port, gl_effect_mix *mix) {
    withMix(port, mix, [](model::EffectMix m) {
        if (m.id.empty()) throw gl::EngineFailure("an effect mix needs an id");
        lib::put(lib::kEffectMixes, m.id, m);
        return Reply::unit();
    });
}

gl_reply_object *engine_wire__effect_mix__effect_mix_create(void) {
    return gl::runSync([] { return Reply::success(model::toReply(lib::newEffectMix())); });
}

// The copy gets its own id and loses its ties to a scene and a fixture, while its name, layers and
// the ids of the effects embedded in them stay as they were. It is returned without being stored.
gl_reply_object *engine_wire__effect_mix__effect_mix_duplicate(gl_effect_mix *mix) {
    return gl::runSync([&] {
        model::EffectMix copy = model::takeEffectMix(mix);
        copy.id = gl::freshId("mix");
        copy.sceneId.reset();
        copy.fixtureId.reset();
        return Reply::success(model::toReply(copy));
    });
}

void engine_wire__effect_mix__effect_mix_delete_by_id(int64_t port, gl_text *id) {
    gl::entry(port, [&] {
        const std::string key = model::takeText(id);
        gl::runAsync(port, [key] {
            lib::store().remove(lib::kEffectMixes, key);
            return Reply::unit();
        });
    });
}

void engine_wire__effect_mix__effect_mix_write_to_file(int64_t port, gl_effect_mix *mix, gl_text *path) {
    gl::entry(port, [&] {
        gl::wire::Owned<gl_text, gl::wire::freeText> ownedPath(path);
        const std::string file = gl::wire::readText(path);
        // The job carries its own copy of the path, as ownedPath frees the caller's text when this
        // block ends, which may be before the file is written.
        withMix(port, mix, [file](model::EffectMix m) {
            // The format and key here must match those in effect_mix_read_from_file, or exported
            // files could not be imported again.
            lib::writeDocumentFile(file, lib::kMixFormat, "effectMix", nlohmann::json(m));
            return Reply::unit();
        });
    });
}

// Imports a mix without storing it; the app has to write it back to keep it. A file with the id
// "mix-party" keeps that id if the library has no such mix, and gets a fresh one if it does.
void engine_wire__effect_mix__effect_mix_read_from_file(int64_t port, gl_text *path) {
    gl::entry(port, [&] {
        const std::string file = model::takeText(path);
        gl::runAsync(port, [file] {
            const auto json = lib::readDocumentFile(file, lib::kMixFormat, "effectMix", "an effect mix file");
            model::EffectMix m;
            try {
                // readDocumentFile has checked only the wrapper around the mix. Its fields are
                // checked here, and a mismatch is reported with the file's name.
                m = model::fromJson<model::EffectMix>(json);
            } catch (const model::FormatError &e) {
                throw gl::EngineFailure(file + " is damaged: " + e.what());
            }
            // An import never overwrites what the library holds.
            if (m.id.empty() || lib::store().contains(lib::kEffectMixes, m.id)) m.id = gl::freshId("mix");
            return Reply::success(model::toReply(m));
        });
    });
}

// The name is "Layer 1" however many layers the mix already has, since the call knows nothing of
// the mix.
void engine_wire__effect_mix__layer_create(int64_t port) {
    gl::runAsync(port, [] {
        model::Layer layer;
        layer.name = "Layer 1";
        return Reply::success(model::toReply(layer));
    });
}

// Gives the bare mix without format marker or version, so this text is not a file that
// effect_mix_read_from_file accepts.
void engine_wire__effect_mix__effect_mix_to_json(int64_t port, gl_effect_mix *mix) {
    withMix(port, mix, [](model::EffectMix m) { return Reply::success(Reply::text(model::dumpJson(nlohmann::json(m)))); });
}

void engine_wire__effect_mix__effect_mix_item_to_json(int64_t port, gl_effect_mix_item *item) {
    gl::entry(port, [&] {
        auto i = model::takeEffectMixItem(item);
        gl::runAsync(port, [i] {
            nlohmann::json j{{"id", i.id}, {"name", i.name}, {"firstTime", i.firstTime}, {"secondTime", i.secondTime}};
            return Reply::success(Reply::text(model::dumpJson(j)));
        });
    });
}

} // extern "C"
