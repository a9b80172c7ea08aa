// Effect mixes: ordered layers, each an optional effect with its transforms and
// blend mode; and the rows of the effect-mix library.
#pragma once

#include "engine/api/effect.h"
#include "engine/api/record_support.h"
#include "engine/api/transform.h"
#include "engine/api/value_support.h"
#include "engine/decoders.h"
#include "engine/reply_value.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace gl {

enum class Blend { normal, add, screen, dodge, burn, lighten, darken };
inline constexpr int64_t kBlendCount = 7;
QString toString(Blend value);
Blend decodeBlend(const ReplyValue &value);

// Value record: one layer of a mix.
class Layer {
public:
    Layer(QString name, std::optional<Effect> effect, ReadOnlyList<LayerTransform> transforms, Blend blend)
        : name_(std::move(name)), effect_(std::move(effect)), transforms_(std::move(transforms)), blend_(blend) {}

    const QString &name() const { return name_; }
    const std::optional<Effect> &effect() const { return effect_; }
    const ReadOnlyList<LayerTransform> &transforms() const { return transforms_; }
    Blend blend() const { return blend_; }

    Layer copyWith(std::optional<QString> name = std::nullopt, OptionalUpdate<Effect> effect = std::nullopt,
                   std::optional<ReadOnlyList<LayerTransform>> transforms = std::nullopt,
                   std::optional<Blend> blend = std::nullopt) const {
        return Layer(name.value_or(name_), updated(effect, effect_), transforms.value_or(transforms_),
                     blend.value_or(blend_));
    }
    // A copy with one field changed.
    Layer withEffect(std::optional<Effect> effect) const { return withField(*this, &Layer::effect_, std::move(effect)); }
    Layer withTransforms(ReadOnlyList<LayerTransform> transforms) const {
        return withField(*this, &Layer::transforms_, std::move(transforms));
    }
    Layer withBlend(Blend blend) const { return withField(*this, &Layer::blend_, blend); }

    friend bool operator==(const Layer &a, const Layer &b) {
        return a.name_ == b.name_ && a.effect_ == b.effect_ && sameList(a.transforms_, b.transforms_) &&
               a.blend_ == b.blend_;
    }
    size_t hash() const;
    QString toString() const;
    static Layer decode(const ReplyValue &value);

    // A new default layer; no error decoder.
    static QCoro::Task<Layer> create();

private:
    QString name_;
    std::optional<Effect> effect_;
    ReadOnlyList<LayerTransform> transforms_;
    Blend blend_;
};

// Plain record: one row of the effect-mix library.
struct EffectMixItem {
    QString id;
    QString name;
    decode::Timestamp firstTime;  // kept by the engine
    decode::Timestamp secondTime; // kept by the engine

    friend bool operator==(const EffectMixItem &, const EffectMixItem &) = default;
    size_t hash() const;
    static EffectMixItem decode(const ReplyValue &value);

    // The engine's JSON text of the item. EngineCallError on failure.
    QCoro::Task<QString> toJson() const;
};

// Value record.
class EffectMix {
public:
    EffectMix(QString id, QString name, ReadOnlyList<Layer> layers, std::optional<int64_t> sceneId,
              std::optional<QString> fixtureId)
        : id_(std::move(id)), name_(std::move(name)), layers_(std::move(layers)), sceneId_(sceneId),
          fixtureId_(std::move(fixtureId)) {}

    const QString &id() const { return id_; }
    const QString &name() const { return name_; }
    const ReadOnlyList<Layer> &layers() const { return layers_; }
    // Set by the engine; carried unchanged.
    const std::optional<int64_t> &sceneId() const { return sceneId_; }
    const std::optional<QString> &fixtureId() const { return fixtureId_; }

    EffectMix copyWith(std::optional<QString> id = std::nullopt, std::optional<QString> name = std::nullopt,
                       std::optional<ReadOnlyList<Layer>> layers = std::nullopt,
                       OptionalUpdate<int64_t> sceneId = std::nullopt,
                       OptionalUpdate<QString> fixtureId = std::nullopt) const {
        return EffectMix(id.value_or(id_), name.value_or(name_), layers.value_or(layers_), updated(sceneId, sceneId_),
                         updated(fixtureId, fixtureId_));
    }
    // A copy with one field changed.
    EffectMix withName(QString name) const { return withField(*this, &EffectMix::name_, std::move(name)); }
    EffectMix withLayers(ReadOnlyList<Layer> layers) const { return withField(*this, &EffectMix::layers_, std::move(layers)); }

    friend bool operator==(const EffectMix &a, const EffectMix &b) {
        return a.id_ == b.id_ && a.name_ == b.name_ && sameList(a.layers_, b.layers_) && a.sceneId_ == b.sceneId_ &&
               a.fixtureId_ == b.fixtureId_;
    }
    size_t hash() const;
    QString toString() const;
    static EffectMix decode(const ReplyValue &value);

    // Every stored mix. EngineCallError on failure (all calls below unless noted).
    static QCoro::Task<std::vector<EffectMixItem>> list();
    static QCoro::Task<EffectMix> read(const QString &id);
    // Stores the mix under its id, adding or replacing.
    QCoro::Task<void> write() const;
    // A new mix with a fresh id, not stored; sync, no error decoder.
    static EffectMix create();
    // A copy of this mix made by the engine; sync.
    EffectMix duplicate() const;
    static QCoro::Task<void> deleteById(const QString &id);
    QCoro::Task<void> writeToFile(const QString &path) const;
    static QCoro::Task<EffectMix> readFromFile(const QString &path);
    QCoro::Task<QString> toJson() const;

private:
    QString id_;
    QString name_;
    ReadOnlyList<Layer> layers_;
    std::optional<int64_t> sceneId_;
    std::optional<QString> fixtureId_;
};

} // namespace gl
