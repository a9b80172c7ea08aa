// Reply payloads of model values, as the host's decoders expect them: a record
// is a list of its fields in order, a union [tag, fields...], a map a list of
// [key, value] pairs, an enum its index, a time int64 microseconds, an unsigned
// 64-bit value an int64 with the same bits, an absent optional null.
// Wrap the payload with Reply::success (or use it as a stream item).
#pragma once

#include "model/types.hpp"
#include "wire/reply.hpp"

#include <optional>
#include <type_traits>
#include <vector>

namespace gl::model {

using wire::Reply;

template <typename E>
    requires std::is_enum_v<E>
Reply toReply(E e) {
    return Reply::int64(enumIndex(e));
}

Reply toReply(const RgbColor &v);
Reply toReply(const ColorModifier &v);
Reply toReply(const ColorReference &v);
Reply toReply(const EffectColor &v);
Reply toReply(const EffectColorScheme &v);
Reply toReply(const EffectParameter &v);
Reply toReply(const Effect &v);
Reply toReply(const EffectItem &v);
Reply toReply(const EffectError &v); // line numbers as a typed int32 list
Reply toReply(const Interpolation &v);
Reply toReply(const Key &v);
Reply toReply(const Curve &v);
Reply toReply(const Sample &v);
Reply toReply(const CurveParameters &v);
Reply toReply(const Binding &v);
Reply toReply(const LayerTransform &v);
Reply toReply(const Layer &v);
Reply toReply(const EffectMix &v);
Reply toReply(const EffectMixItem &v);
Reply toReply(const FixtureState &v);
Reply toReply(const Scene &v);
Reply toReply(const SceneItem &v);
Reply toReply(const Channel &v);
Reply toReply(const AudioConfig &v);
Reply toReply(const AudioLevels &v); // two typed float32 lists
Reply toReply(const FourBandEq &v);
Reply toReply(const SignalData &v); // beats and downbeats as typed uint64 lists
Reply toReply(const MidiPortUniqueId &v);
Reply toReply(const MidiPortId &v);
Reply toReply(const MidiEvent &v);
Reply toReply(const MidiAction &v);
Reply toReply(const MidiBinding &v);
Reply toReply(const Rect &v);
Reply toReply(const MappedDevice &v);
Reply toReply(const Fixture &v);
Reply toReply(const SegmentDefinition &v);
Reply toReply(const FixtureHealth &v);
Reply toReply(const FixtureDevice &v);
Reply toReply(const FixtureAddress &v);
Reply toReply(const FixtureResult &v);
Reply toReply(const PairingError &v);
Reply toReply(const PairingResult &v);
Reply toReply(const LightData &v);
Reply toReply(const UIConfig &v);
Reply toReply(const EngineError &v);
Reply toReply(const EngineStatus &v);
Reply toReply(const AppEvent &v);

template <typename T>
Reply toReply(const std::optional<T> &v) {
    return v ? toReply(*v) : Reply::null();
}

// A list of any model values, in order.
template <typename T>
Reply toReply(const std::vector<T> &values) {
    std::vector<Reply> items;
    items.reserve(values.size());
    for (const auto &v : values) items.push_back(toReply(v));
    return Reply::list(std::move(items));
}

// A preview object's handle: [address, external size].
Reply previewHandleReply(std::uintptr_t address, std::int64_t externalSize);

// A pair of integers, [first, second] (the result of updating embedded effects).
Reply int64PairReply(std::int64_t first, std::int64_t second);

} // namespace gl::model
