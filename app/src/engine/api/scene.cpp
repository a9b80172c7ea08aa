/*
 * Moves scenes between the app and the engine and forwards the scene operations to it. A reply
 * arrives as a positional record that decode turns into a Scene; on the way out the fill functions
 * copy a Scene into a gl_scene, with both maps sent as lists of key and value records. The scene
 * methods hold no logic of their own and hand their arguments to engineCalls(). Equality, hash,
 * decoding and encoding cover the same five fields, so a new field has to be added to all of them.
 */
#include "engine/api/scene.h"

#include "engine/decoders.h"
#include "engine/engine_api.h"
#include "engine/engine_lib.h"

namespace gl {

// Fields are read by position, id first and name second, so the order here has to follow the
// engine's.
SceneItem SceneItem::decode(const ReplyValue &value) {
    const auto &f = decode::record(value, 2);
    const int64_t id = decode::int64(f[0]);
    return SceneItem{id, decode::text(f[1])};
}

bool operator==(const Scene &a, const Scene &b) {
    // The chain stops at the first difference, so id and name settle many comparisons before
    // either map is walked.
    return a.id_ == b.id_ && a.name_ == b.name_ &&
           a.fixtures_.equals(b.fixtures_, [](const FixtureState &x, const FixtureState &y) { return x == y; }) &&
           a.effectMixes_.equals(b.effectMixes_, [](const EffectMix &x, const EffectMix &y) { return x == y; }) &&
           a.colorScheme_ == b.colorScheme_;
}

size_t Scene::hash() const {
    // Each step feeds the previous result into the next, and only fields that operator== compares
    // go in, so equal scenes get equal hashes.
    size_t h = hashCombine(0x5363656e, hashInt(id_));
    h = hashCombine(h, hashText(name_));
    h = hashCombine(h, fixtures_.hash(hashText, [](const FixtureState &s) { return s.hash(); }));
    h = hashCombine(h, effectMixes_.hash(hashText, [](const EffectMix &m) { return m.hash(); }));
    return hashCombine(h, colorScheme_.hash());
}

QString Scene::toString() const {
    return recordText(
        QStringLiteral("Scene"),
        {{QStringLiteral("id"), intText(id_)},
         {QStringLiteral("name"), name_},
         {QStringLiteral("fixtures"), mapText(fixtures_, textOf, [](const FixtureState &s) { return s.toString(); })},
         {QStringLiteral("effectMixes"), mapText(effectMixes_, textOf, [](const EffectMix &m) { return m.toString(); })},
         {QStringLiteral("colorScheme"), colorScheme_.toString()}});
}

Scene Scene::decode(const ReplyValue &value) {
    const auto &f = decode::record(value, 5);
    // Locals fix the decoding order at fields 0 to 3, then 4 in the constructor call. Inside one
    // argument list C++ leaves the order of evaluation open.
    const int64_t id = decode::int64(f[0]);
    QString name = decode::text(f[1]);
    Fixtures fixtures = decode::orderedMap(f[2], decode::text, FixtureState::decode);
    EffectMixes effectMixes = decode::orderedMap(f[3], decode::text, EffectMix::decode);
    return Scene(id, std::move(name), std::move(fixtures), std::move(effectMixes), EffectColorScheme::decode(f[4]));
}

QCoro::Task<void> Scene::reorder(const std::vector<int64_t> &sceneIds) {
    return engineCalls().apiSceneSceneReorder(sceneIds);
}
QCoro::Task<Scene> Scene::read(int64_t id) { return engineCalls().apiSceneSceneRead(id); }
QCoro::Task<std::vector<SceneItem>> Scene::list() { return engineCalls().apiSceneSceneList(); }
QCoro::Task<std::optional<int64_t>> Scene::activeSceneId() {
    return engineCalls().apiSceneSceneActiveSceneId();
}
// The whole scene goes along, not just its id, so the engine works from the values held here.
QCoro::Task<void> Scene::run() const { return engineCalls().apiSceneSceneRun(*this); }
QCoro::Task<void> Scene::write() const { return engineCalls().apiSceneSceneWrite(*this); }
QCoro::Task<void> Scene::load() const { return engineCalls().apiSceneSceneLoad(*this); }
// This object is const and stays as it was. The change exists only in the Scene that the task
// returns, so a caller that drops the result loses it.
QCoro::Task<Scene> Scene::addFixture(const QString &fixtureId) const {
    return engineCalls().apiSceneSceneAddFixture(*this, fixtureId);
}
QCoro::Task<Scene> Scene::updateFixtureEffectMix(const QString &fixtureId, const EffectMix &effectMix) const {
    return engineCalls().apiSceneSceneUpdateFixtureEffectMix(*this, fixtureId, effectMix);
}
QCoro::Task<Scene> Scene::removeFixture(const QString &fixtureId) const {
    return engineCalls().apiSceneSceneRemoveFixture(*this, fixtureId);
}
QCoro::Task<Scene> Scene::create(const QString &name, const EffectColorScheme &colorScheme) {
    return engineCalls().apiSceneSceneCreate(name, colorScheme);
}
QCoro::Task<void> Scene::activateById(int64_t id) { return engineCalls().apiSceneSceneActivateById(id); }
// Named remove because delete is a reserved word in C++.
QCoro::Task<void> Scene::remove() const { return engineCalls().apiSceneSceneDelete(*this); }
QCoro::Task<Scene> Scene::duplicate(const QString &newName) const {
    return engineCalls().apiSceneSceneDuplicate(*this, newName);
}

// --- encoders ---

void EngineApiImplPlatform::cst_api_fill_to_wire_scene(const Scene &value, gl_scene *wire) {
    wire->id = value.id();
    wire->name = cst_encode_String(value.name());
    wire->fixtures = cst_encode_list_record_string_fixture_state(value.fixtures());
    wire->effect_mixes = cst_encode_list_record_string_effect_mix(value.effectMixes());
    // The colour scheme lies inside gl_scene itself, so it is filled in place through its address,
    // while the fields above take the value their encoder returns.
    cst_api_fill_to_wire_effect_color_scheme(value.colorScheme(), &wire->color_scheme);
}

void EngineApiImplPlatform::cst_api_fill_to_wire_record_string_fixture_state(const Scene::Fixtures::Entry &entry,
                                                                             gl_record_string_fixture_state *wire) {
    wire->key = cst_encode_String(entry.first);
    cst_api_fill_to_wire_fixture_state(entry.second, &wire->value);
}

void EngineApiImplPlatform::cst_api_fill_to_wire_record_string_effect_mix(const Scene::EffectMixes::Entry &entry,
                                                                          gl_record_string_effect_mix *wire) {
    wire->key = cst_encode_String(entry.first);
    cst_api_fill_to_wire_effect_mix(entry.second, &wire->value);
}

// --- calls ---

namespace {
Scene decodeSceneValue(const ReplyValue &v) { return Scene::decode(v); }
// Pairs the reply decoder with the error decoder, so an engine error has a decoder of its own and
// is not read as a Scene.
Codec<Scene> sceneCodec() { return codecOf<Scene>(decodeSceneValue, engineCallErrorDecoder()); }
} // namespace

// The list is expanded with this meaning of GL_API_METHOD only. The #undef afterwards lets another
// list be included with a different one. The include has to stay inside namespace gl and below the
// codec helpers, since included text can use only names already declared.
#define GL_API_METHOD GL_API_DEFINITION
#include "engine/api/scene.calls.inc"
#undef GL_API_METHOD

} // namespace gl
