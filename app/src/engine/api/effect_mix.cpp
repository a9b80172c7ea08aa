/*
 * Moves effect mixes, their layers and the library rows between replies, C++ values and wire
 * structs, and forwards storage and file operations to the engine. Decoding runs from the outside
 * in: a mix reads its list of layers through Layer::decode, which in turn uses the decoders of
 * effects and transforms, and encoding follows the same nesting. Browsing and loading are separate
 * steps: list() yields light rows, and the id of a row passed to read() yields the mix with its
 * layers. Equality, hash, decoder and encoder of a type must change together when a field is
 * added.
 */
#include "engine/api/effect_mix.h"

#include "engine/decoders.h"
#include "engine/engine_api.h"
#include "engine/engine_lib.h"

namespace gl {

namespace {
// Same order as the Blend enumerators: dodge is 3 and stands at index 3. The enum, this table and
// kBlendCount have to grow together.
const char *const kBlendNames[] = {"normal", "add", "screen", "dodge", "burn", "lighten", "darken"};
} // namespace

QString toString(Blend value) { return enumText("Blend", kBlendNames, value); }
Blend decodeBlend(const ReplyValue &value) {
    return static_cast<Blend>(decode::enumIndex(value, kBlendCount, "Blend"));
}

// --- Layer ---

size_t Layer::hash() const {
    // Covers the four fields of operator==. The effect and the transforms go in through their own
    // hash methods, so a change deep inside a transform reaches the hash of the layer, and from
    // there that of the mix.
    size_t h = hashCombine(0x4c617972, hashText(name_));
    h = hashCombine(h, hashOptional(effect_, [](const Effect &e) { return e.hash(); }));
    h = hashCombine(h, hashList(transforms_, [](const LayerTransform &t) { return t.hash(); }));
    return hashCombine(h, hashEnum(blend_));
}

QString Layer::toString() const {
    return recordText(QStringLiteral("Layer"),
                      {{QStringLiteral("name"), name_},
                       {QStringLiteral("effect"), optionalText(effect_, [](const Effect &e) { return e.toString(); })},
                       {QStringLiteral("transforms"),
                        listText(transforms_, [](const LayerTransform &t) { return t.toString(); })},
                       {QStringLiteral("blend"), gl::toString(blend_)}});
}

Layer Layer::decode(const ReplyValue &value) {
    const auto &f = decode::record(value, 4);
    // The fields are decoded into locals because C++ leaves the order of evaluating constructor
    // arguments open. This way they are read as 0, 1, 2 and then 3, whichever compiler is used.
    QString name = decode::text(f[0]);
    std::optional<Effect> effect = decode::optional(f[1], Effect::decode);
    ReadOnlyList<LayerTransform> transforms = decode::readOnlyList(f[2], LayerTransform::decode);
    return Layer(std::move(name), std::move(effect), std::move(transforms), decodeBlend(f[3]));
}

QCoro::Task<Layer> Layer::create() { return engineCalls().apiEffectMixLayerCreate(); }

// --- EffectMixItem ---

size_t EffectMixItem::hash() const {
    // A different shift for each field keeps equal parts apart. If both times hash to 1, they
    // contribute 4 ^ 8 = 12; unshifted they would cancel to 0.
    return hashText(id) ^ (hashText(name) << 1) ^ (hashInt(firstTime.microsecondsSinceEpoch) << 2) ^
           (hashInt(secondTime.microsecondsSinceEpoch) << 3);
}

EffectMixItem EffectMixItem::decode(const ReplyValue &value) {
    const auto &f = decode::record(value, 4);
    // Braces evaluate their items from left to right, so no locals are needed here to keep the
    // order of reading.
    return EffectMixItem{decode::text(f[0]), decode::text(f[1]), decode::time(f[2]), decode::time(f[3])};
}

QCoro::Task<QString> EffectMixItem::toJson() const {
    return engineCalls().apiEffectMixEffectMixItemToJson(*this);
}

// --- EffectMix ---

size_t EffectMix::hash() const {
    // Includes sceneId_ and fixtureId_, although the app just carries them, because operator==
    // compares them too.
    size_t h = hashCombine(0x4d697820, hashText(id_));
    h = hashCombine(h, hashText(name_));
    h = hashCombine(h, hashList(layers_, [](const Layer &l) { return l.hash(); }));
    h = hashCombine(h, hashOptional(sceneId_, hashInt));
    return hashCombine(h, hashOptional(fixtureId_, hashText));
}

QString EffectMix::toString() const {
    return recordText(QStringLiteral("EffectMix"),
                      {{QStringLiteral("id"), id_},
                       {QStringLiteral("name"), name_},
                       {QStringLiteral("layers"), listText(layers_, [](const Layer &l) { return l.toString(); })},
                       {QStringLiteral("sceneId"), optionalText(sceneId_, intText)},
                       {QStringLiteral("fixtureId"), optionalText(fixtureId_, textOf)}});
}

EffectMix EffectMix::decode(const ReplyValue &value) {
    const auto &f = decode::record(value, 5);
    // Read into locals for a fixed order, as in Layer::decode. The fixture id alone is decoded
    // inside the constructor call, by which time the other four are done.
    QString id = decode::text(f[0]);
    QString name = decode::text(f[1]);
    ReadOnlyList<Layer> layers = decode::readOnlyList(f[2], Layer::decode);
    const std::optional<int64_t> sceneId = decode::optionalInt64(f[3]);
    return EffectMix(std::move(id), std::move(name), std::move(layers), sceneId, decode::optionalText(f[4]));
}

// Returns rows with id, name and times, not layers.
QCoro::Task<std::vector<EffectMixItem>> EffectMix::list() { return engineCalls().apiEffectMixEffectMixList(); }
QCoro::Task<EffectMix> EffectMix::read(const QString &id) {
    return engineCalls().apiEffectMixEffectMixRead(id);
}
QCoro::Task<void> EffectMix::write() const { return engineCalls().apiEffectMixEffectMixWrite(*this); }
EffectMix EffectMix::create() { return engineCalls().apiEffectMixEffectMixCreate(); }
// Leaves this object as it is. The result is the mix the engine sends back, so its id should be
// taken from there and not assumed.
EffectMix EffectMix::duplicate() const { return engineCalls().apiEffectMixEffectMixDuplicate(*this); }
QCoro::Task<void> EffectMix::deleteById(const QString &id) {
    return engineCalls().apiEffectMixEffectMixDeleteById(id);
}
// Sends the mix as it stands in memory, so edits that were not stored with write() are part of the
// file request.
QCoro::Task<void> EffectMix::writeToFile(const QString &path) const {
    return engineCalls().apiEffectMixEffectMixWriteToFile(*this, path);
}
QCoro::Task<EffectMix> EffectMix::readFromFile(const QString &path) {
    return engineCalls().apiEffectMixEffectMixReadFromFile(path);
}
QCoro::Task<QString> EffectMix::toJson() const { return engineCalls().apiEffectMixEffectMixToJson(*this); }

// --- encoders ---

void EngineApiImplPlatform::cst_api_fill_to_wire_effect_mix(const EffectMix &value, gl_effect_mix *wire) {
    wire->id = cst_encode_String(value.id());
    wire->name = cst_encode_String(value.name());
    wire->layers = cst_encode_list_layer(value.layers());
    // The optional is handed over whole, so a scene id of 0 and an absent one reach the encoder as
    // different inputs.
    wire->scene_id = cst_encode_opt_box_autoadd_i_64(value.sceneId());
    wire->fixture_id = cst_encode_opt_String(value.fixtureId());
}

void EngineApiImplPlatform::cst_api_fill_to_wire_layer(const Layer &value, gl_layer *wire) {
    wire->name = cst_encode_String(value.name());
    // A layer without an effect is still sent, along with its name, transforms and blend mode.
    wire->effect = cst_encode_opt_box_autoadd_effect(value.effect());
    wire->transforms = cst_encode_list_layer_transform(value.transforms());
    wire->blend = cst_encode_enum(value.blend());
}

void EngineApiImplPlatform::cst_api_fill_to_wire_effect_mix_item(const EffectMixItem &value, gl_effect_mix_item *wire) {
    wire->id = cst_encode_String(value.id);
    wire->name = cst_encode_String(value.name);
    // Timestamps travel as bare counts of microseconds since the epoch: a time 1.5 seconds after
    // it is sent as 1500000.
    wire->first_time = value.firstTime.microsecondsSinceEpoch;
    wire->second_time = value.secondTime.microsecondsSinceEpoch;
}

// --- calls ---

#define GL_API_METHOD GL_API_DEFINITION
#include "engine/api/effect_mix.calls.inc"
#undef GL_API_METHOD

} // namespace gl
