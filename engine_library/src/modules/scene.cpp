// Scenes: the stored scenes and their order, the active scene, and the edits the
// engine makes on a scene without storing it.
#include "modules/library_documents.hpp"
#include "modules/midi_bindings.hpp"
#include "playback/playback.hpp"
#include "playback/scene_state.hpp"
#include "model/read.hpp"
#include "model/replies.hpp"
#include "wire/arguments.hpp"

#include <algorithm>

using gl::wire::Reply;
namespace model = gl::model;
namespace lib = gl::library;

namespace gl::library {

// Keeps two things apart: the scenes and the active id in the store, and the one scene the lights
// follow, held in PlayingScene behind a mutex with a generation counter. Host calls read their
// arguments first and then do their work in a job passed to runAsync. Create, duplicate and the
// fixture edits just hand a changed scene back; it reaches the library through scene_write and the
// lights through scene_run or scene_load. Activation changes both sides, and delete clears both
// where they name the deleted scene.
PlayingScene &PlayingScene::instance() {
    static PlayingScene *state = new PlayingScene();
    return *state;
}

// Returns a copy made under the lock, so the caller can go on reading it while another thread
// replaces the playing scene.
std::optional<model::Scene> PlayingScene::scene() const {
    std::lock_guard lock(mutex_);
    return scene_;
}

void PlayingScene::set(std::optional<model::Scene> scene) {
    {
        // Scene and generation change under one lock. The block ends before the wake below, so a
        // woken render loop does not run into a mutex still held here.
        std::lock_guard lock(mutex_);
        scene_ = std::move(scene);
        generation_.fetch_add(1, std::memory_order_acq_rel);
    }
    playback::wake(); // the lights start (or stop) at once, also from a resting render loop
}

// Compares the whole scene, not just its id: if the lights follow edits that differ from the
// stored version, those edits stay and the update is dropped.
void PlayingScene::replaceIfPlayingAsStored(const model::Scene &stored, const model::Scene &updated) {
    std::lock_guard lock(mutex_);
    if (scene_ && *scene_ == stored) {
        scene_ = updated; // it plays: the render loop is running
        generation_.fetch_add(1, std::memory_order_acq_rel);
    }
}

// Missing, empty, non-numeric and out-of-range settings all count as no active scene, since stoll
// throws for the last two.
std::optional<int64_t> activeSceneId() {
    auto text = store().setting("active_scene");
    if (!text || text->empty()) return std::nullopt;
    try {
        return std::stoll(*text);
    } catch (...) {
        return std::nullopt;
    }
}

void setActiveSceneId(std::optional<int64_t> id) {
    store().setSetting("active_scene", id ? std::optional<std::string>(std::to_string(*id)) : std::nullopt);
}

namespace {
// Declared early because restorePlayingScene needs it before its definition further down.
model::Scene requireScene(int64_t id);
}

void restorePlayingScene() {
    const auto id = activeSceneId();
    // With no active id the playing state is left as it is, not cleared.
    if (!id) return;
    try {
        PlayingScene::instance().set(requireScene(*id));
    } catch (const std::exception &) {
        // An active id without its scene (a damaged library): nothing plays.
        PlayingScene::instance().set(std::nullopt);
    }
}

namespace {

std::string key(int64_t id) { return std::to_string(id); }

model::Scene requireScene(int64_t id) { return require<model::Scene>(kScenes, key(id), "scene"); }

// Gives one more than the highest id that is stored or was issued in this run. With 3 and 7 stored
// the first call gives 8; a second call gives 9 even if 8 was never written, because lastIssued
// remembers it. An empty store starts at 1. The static has no lock, so calls must stay on the
// serial worker.
int64_t freshSceneId() {
    static int64_t lastIssued = 0;
    int64_t highest = lastIssued;
    for (const auto &[id, body] : store().list(kScenes)) {
        try {
            highest = std::max<int64_t>(highest, std::stoll(id));
        } catch (...) {
            // An id that is no number takes none of the numbers.
        }
    }
    lastIssued = highest + 1;
    return lastIssued;
}

void announceSceneChanged(int64_t id) {
    Engine::instance().broadcastAppEvent(Reply::list({Reply::int64(0), Reply::int64(id)}));
}

// Turns the host's scene into a model value before the job is queued, so the job owns its scene
// and never touches the host's pointer. The lambda is mutable so that the scene can be moved on
// into the job.
template <typename Job>
void withScene(int64_t port, gl_scene *scene, Job job) {
    gl::entry(port, [&] {
        auto s = model::takeScene(scene);
        gl::runAsync(port, [s = std::move(s), job]() mutable { return job(std::move(s)); });
    });
}

Reply sceneReply(const model::Scene &s) { return Reply::success(model::toReply(s)); }

} // namespace

void activateScene(int64_t id) {
    auto &playing = PlayingScene::instance();
    auto current = playing.scene();
    // A scene that already plays under this id is kept, so edits sent with scene_run survive
    // activation and the store is not read. Otherwise requireScene comes first: if it throws,
    // nothing is announced and the active id stays.
    if (!current || current->id != id) playing.set(requireScene(id));
    // The lights play it from here on: that is said before the slower store write, which
    // calls served after this one still see.
    announceSceneChanged(id);
    setActiveSceneId(id);
}

} // namespace gl::library

extern "C" {

void engine_wire__scene__scene_reorder(int64_t port, gl_list_prim_i_64_strict *ids) {
    gl::entry(port, [&] {
        auto list = model::takeInt64List(ids);
        gl::runAsync(port, [list] {
            std::vector<std::string> keys;
            for (int64_t id : list) keys.push_back(lib::key(id));
            lib::store().reorder(lib::kScenes, keys);
            return Reply::unit();
        });
    });
}

void engine_wire__scene__scene_read(int64_t port, int64_t id) {
    gl::runAsync(port, [id] { return lib::sceneReply(lib::requireScene(id)); });
}

void engine_wire__scene__scene_list(int64_t port) {
    gl::runAsync(port, [] {
        std::vector<Reply> items;
        // The list carries just id and name; the full scene comes from scene_read.
        for (const auto &s : lib::all<model::Scene>(lib::kScenes))
            items.push_back(model::toReply(model::SceneItem{s.id, s.name}));
        return Reply::success(Reply::list(std::move(items)));
    });
}

void engine_wire__scene__scene_active_scene_id(int64_t port) {
    gl::runAsync(port, [] {
        auto id = lib::activeSceneId();
        return Reply::success(id ? Reply::int64(*id) : Reply::null());
    });
}

// Neither the store nor the active id changes here, so after a restart restorePlayingScene brings
// back the stored version, not this one.
void engine_wire__scene__scene_run(int64_t port, gl_scene *scene) {
    lib::withScene(port, scene, [](model::Scene s) {
        // The lights follow the edited state of the active scene; activating it next keeps it.
        lib::PlayingScene::instance().set(std::move(s));
        return Reply::unit();
    });
}

void engine_wire__scene__scene_write(int64_t port, gl_scene *scene) {
    lib::withScene(port, scene, [](model::Scene s) {
        lib::put(lib::kScenes, lib::key(s.id), s);
        return Reply::unit();
    });
}

void engine_wire__scene__scene_load(int64_t port, gl_scene *scene) {
    lib::withScene(port, scene, [](model::Scene s) {
        // Without an active id the comparison is false. For a scene that is not the active one the
        // call does nothing and still succeeds.
        if (lib::activeSceneId() == s.id) lib::PlayingScene::instance().set(std::move(s));
        return Reply::unit();
    });
}

void engine_wire__scene__scene_add_fixture(int64_t port, gl_scene *scene, gl_text *fixtureId) {
    gl::entry(port, [&] {
        // The guard releases the host's text when this block ends, so the job below captures the
        // copied string, not the pointer.
        gl::wire::Owned<gl_text, gl::wire::freeText> ownedId(fixtureId);
        const std::string id = gl::wire::readText(fixtureId);
        lib::withScene(port, scene, [id](model::Scene s) {
            // A fixture already in the scene keeps its state, so adding it twice changes nothing.
            // A new one starts without an effect mix.
            if (!model::findEntry(s.fixtures, id)) s.fixtures.emplace_back(id, model::FixtureState{std::nullopt, 1.0, true});
            return lib::sceneReply(s);
        });
    });
}

void engine_wire__scene__scene_remove_fixture(int64_t port, gl_scene *scene, gl_text *fixtureId) {
    gl::entry(port, [&] {
        gl::wire::Owned<gl_text, gl::wire::freeText> ownedId(fixtureId);
        const std::string id = gl::wire::readText(fixtureId);
        lib::withScene(port, scene, [id](model::Scene s) {
            std::erase_if(s.fixtures, [&](const auto &e) { return e.first == id; });
            // The mix is keyed by fixture id too and goes along, so no mix is left for a fixture
            // the scene no longer has.
            std::erase_if(s.effectMixes, [&](const auto &e) { return e.first == id; });
            return lib::sceneReply(s);
        });
    });
}

void engine_wire__scene__scene_update_fixture_effect_mix(int64_t port, gl_scene *scene, gl_text *fixtureId,
                                                          gl_effect_mix *mix) {
    gl::entry(port, [&] {
        gl::wire::Owned<gl_text, gl::wire::freeText> ownedId(fixtureId);
        gl::wire::Owned<gl_effect_mix, gl::wire::freeEffectMix> ownedMix(mix);
        const std::string id = gl::wire::readText(fixtureId);
        model::EffectMix m = model::readEffectMix(mix);
        lib::withScene(port, scene, [id, m](model::Scene s) mutable {
            // The ids inside the mix are overwritten to match the scene and fixture it is filed
            // under, whatever the host sent in them.
            m.sceneId = s.id;
            m.fixtureId = id;
            model::putEntry(s.effectMixes, id, m);
            auto state = std::find_if(s.fixtures.begin(), s.fixtures.end(), [&](const auto &e) { return e.first == id; });
            // An existing fixture changes its mix id alone and keeps its other settings; a missing
            // one is added with the same defaults as in scene_add_fixture.
            if (state != s.fixtures.end()) state->second.effectMixId = m.id;
            else s.fixtures.emplace_back(id, model::FixtureState{m.id, 1.0, true});
            return lib::sceneReply(s);
        });
    });
}

void engine_wire__scene__scene_create(int64_t port, gl_text *name, gl_effect_color_scheme *scheme) {
    gl::entry(port, [&] {
        gl::wire::Owned<gl_text, gl::wire::freeText> ownedName(name);
        gl::wire::Owned<gl_effect_color_scheme, gl::wire::freeEffectColorScheme> ownedScheme(scheme);
        model::Scene s;
        s.name = gl::wire::readText(name);
        s.colorScheme = model::readEffectColorScheme(scheme);
        gl::runAsync(port, [s]() mutable {
            // The id is drawn inside the job because freshSceneId reads the store and its
            // unguarded counter.
            s.id = lib::freshSceneId();
            return lib::sceneReply(s);
        });
    });
}

void engine_wire__scene__scene_activate_by_id(int64_t port, int64_t id) {
    gl::runAsync(port, [id] {
        lib::activateScene(id);
        return Reply::unit();
    });
}

void engine_wire__scene__scene_delete(int64_t port, gl_scene *scene) {
    lib::withScene(port, scene, [](model::Scene s) {
        // Scene, bindings and active id change in one transaction. If it throws, the steps after
        // it do not run, so the MIDI table and the lights are left alone.
        lib::store().transaction([&] {
            lib::store().remove(lib::kScenes, lib::key(s.id));
            // Bindings that would activate the deleted scene go with it.
            for (const auto &[id, body] : lib::store().list(lib::kMidiBindings)) {
                int64_t target;
                try {
                    const auto binding = lib::fromDocument<model::MidiBinding>(body).value;
                    // A binding with another kind of action makes std::get throw and is skipped by
                    // the catch below.
                    target = std::get<model::MidiAction_ActivateScene>(binding.action).field0;
                } catch (const std::exception &) {
                    continue; // unreadable: it activates nothing
                }
                // Outside the catch: a binding that cannot be removed fails the whole delete.
                if (target == s.id) lib::store().remove(lib::kMidiBindings, id);
            }
            if (lib::activeSceneId() == s.id) lib::setActiveSceneId(std::nullopt);
        });
        lib::reloadMidiBindings();
        // Checked apart from the active id, since scene_run can play a scene that is not active.
        // Comparing ids also stops a copy with unsaved edits.
        auto playing = lib::PlayingScene::instance().scene();
        if (playing && playing->id == s.id) lib::PlayingScene::instance().set(std::nullopt);
        return Reply::unit();
    });
}

void engine_wire__scene__scene_duplicate(int64_t port, gl_scene *scene, gl_text *name) {
    gl::entry(port, [&] {
        gl::wire::Owned<gl_text, gl::wire::freeText> ownedName(name);
        const std::string newName = gl::wire::readText(name);
        lib::withScene(port, scene, [newName](model::Scene s) {
            s.id = lib::freshSceneId();
            s.name = newName;
            // Mixes point back at their scene, so a copy of scene 3 that gets id 8 needs 8 in each
            // of them. Their own ids stay, which keeps the fixtures' mix ids matching.
            for (auto &[fixtureId, mix] : s.effectMixes) mix.sceneId = s.id;
            return lib::sceneReply(s);
        });
    });
}

} // extern "C"
