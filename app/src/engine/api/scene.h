// Scenes: named sets of fixtures with their states and effect mixes, and one
// colour scheme. The engine stores them, makes their ids and changes their fixtures.
#pragma once

#include "engine/api/effect_color.h"
#include "engine/api/effect_mix.h"
#include "engine/api/fixture_state.h"
#include "engine/api/record_support.h"
#include "engine/api/value_support.h"
#include "engine/reply_value.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace gl {

// Plain record: one row of the scene list.
struct SceneItem {
    int64_t id = 0;
    QString name;

    friend bool operator==(const SceneItem &, const SceneItem &) = default;
    size_t hash() const { return hashInt(id) ^ hashText(name); }
    static SceneItem decode(const ReplyValue &value);
};

// Value record. Both maps keep the order in which the engine sent them.
class Scene {
public:
    using Fixtures = OrderedMap<QString, FixtureState>; // fixture id to state
    using EffectMixes = OrderedMap<QString, EffectMix>; // fixture id to mix; fixtures without one are absent

    Scene(int64_t id, QString name, Fixtures fixtures, EffectMixes effectMixes, EffectColorScheme colorScheme)
        : id_(id), name_(std::move(name)), fixtures_(std::move(fixtures)), effectMixes_(std::move(effectMixes)),
          colorScheme_(std::move(colorScheme)) {}

    int64_t id() const { return id_; }
    const QString &name() const { return name_; }
    const Fixtures &fixtures() const { return fixtures_; }
    const EffectMixes &effectMixes() const { return effectMixes_; }
    const EffectColorScheme &colorScheme() const { return colorScheme_; }

    Scene copyWith(std::optional<int64_t> id = std::nullopt, std::optional<QString> name = std::nullopt,
                   std::optional<Fixtures> fixtures = std::nullopt, std::optional<EffectMixes> effectMixes = std::nullopt,
                   std::optional<EffectColorScheme> colorScheme = std::nullopt) const {
        return Scene(id.value_or(id_), name.value_or(name_), fixtures.value_or(fixtures_),
                     effectMixes.value_or(effectMixes_), colorScheme.value_or(colorScheme_));
    }
    // A copy with one field changed.
    Scene withName(QString name) const { return withField(*this, &Scene::name_, std::move(name)); }
    Scene withColorScheme(EffectColorScheme scheme) const {
        return withField(*this, &Scene::colorScheme_, std::move(scheme));
    }

    friend bool operator==(const Scene &a, const Scene &b);
    size_t hash() const;
    QString toString() const;
    static Scene decode(const ReplyValue &value);

    // Every call fails with EngineCallError carrying the engine's message.
    // The stored order follows these ids.
    static QCoro::Task<void> reorder(const std::vector<int64_t> &sceneIds);
    static QCoro::Task<Scene> read(int64_t id);
    // The stored scenes in their stored order.
    static QCoro::Task<std::vector<SceneItem>> list();
    // The scene that plays now, if any.
    static QCoro::Task<std::optional<int64_t>> activeSceneId();
    // Plays this scene as it stands, unsaved edits included.
    QCoro::Task<void> run() const;
    // Stores it, new or in place of the stored scene with this id.
    QCoro::Task<void> write() const;
    QCoro::Task<void> load() const;
    // The scene with the change applied; not stored.
    QCoro::Task<Scene> addFixture(const QString &fixtureId) const;
    QCoro::Task<Scene> updateFixtureEffectMix(const QString &fixtureId, const EffectMix &effectMix) const;
    QCoro::Task<Scene> removeFixture(const QString &fixtureId) const;
    // A new scene with a fresh id; not stored.
    static QCoro::Task<Scene> create(const QString &name, const EffectColorScheme &colorScheme);
    static QCoro::Task<void> activateById(int64_t id);
    // Deletes the stored scene (the engine's delete).
    QCoro::Task<void> remove() const;
    // A copy under the new name with an id of its own; not stored.
    QCoro::Task<Scene> duplicate(const QString &newName) const;

private:
    int64_t id_;
    QString name_;
    Fixtures fixtures_;
    EffectMixes effectMixes_;
    EffectColorScheme colorScheme_;
};

} // namespace gl
