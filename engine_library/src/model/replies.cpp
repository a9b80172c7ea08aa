/*
 * Converts model values into Reply trees by recursion: each toReply overload builds the payload of
 * one type and calls the overloads of the types nested in it, down to numbers, booleans, strings,
 * nulls and typed lists. Records become lists with no field names, so the position of an element
 * is all that identifies it. Unions go through std::visit to collect the fields of the active
 * alternative, and tagged then puts the index in front. The functions keep no state and only read
 * their argument, so they can be called in any order. Adding, dropping or reordering a field here
 * changes what the host has to decode.
 */
#include "model/replies.hpp"

namespace gl::model {

namespace {

// The header declares no toReply overload for plain strings or numbers, so these helpers cover
// them. Being a single function rather than an overload set, text can also be passed by name as
// the key converter of entries.
Reply text(const std::string &s) { return Reply::text(s); }
Reply optionalText(const std::optional<std::string> &s) { return s ? Reply::text(*s) : Reply::null(); }
Reply optionalNumber(const std::optional<double> &v) { return v ? Reply::number(*v) : Reply::null(); }
// Keeps the bit pattern, so values of 2^63 and above come out negative: 2^64 - 1 is sent as -1,
// and the receiver has to reinterpret it as unsigned.
Reply u64(std::uint64_t v) { return Reply::int64(static_cast<std::int64_t>(v)); }

// [tag, fields...] with the variant's index as the tag.
template <typename Variant>
Reply tagged(const Variant &v, std::vector<Reply> fields = {}) {
    // The tag is the position of the alternative in the std::variant declaration, so reordering
    // the alternatives in the model changes the tags sent. An alternative at index 2 with fields a
    // and b gives [2, a, b], and one without fields gives [2], still a list and not a bare number.
    std::vector<Reply> items;
    items.reserve(fields.size() + 1);
    items.push_back(Reply::int64(static_cast<std::int64_t>(v.index())));
    // fields was taken by value, so its elements can be moved out, which spares copying nested
    // replies.
    for (auto &f : fields) items.push_back(std::move(f));
    return Reply::list(std::move(items));
}

// Builds a map as [[k1, v1], [k2, v2]] in the iteration order of the container; an empty map gives
// an empty list. The key converter is a parameter because keys may be strings, which toReply does
// not cover, while values go through toReply.
template <typename K, typename V, typename KeyReply>
Reply entries(const Entries<K, V> &map, KeyReply &&keyReply) {
    std::vector<Reply> pairs;
    pairs.reserve(map.size());
    for (const auto &[k, v] : map) pairs.push_back(Reply::list({keyReply(k), toReply(v)}));
    return Reply::list(std::move(pairs));
}

// Merges several lambdas into one visitor by inheriting the call operator of each. Without a
// generic lambda among them, an alternative that has no handler fails to compile; with a const
// auto & fallback, a new alternative compiles and takes the fallback, so its fields need checking
// by hand.
template <typename... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Lets Overloaded{...} deduce its base types from the lambdas, whose types cannot be written out.
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

} // namespace

Reply toReply(const RgbColor &v) { return Reply::list({Reply::int64(v.r), Reply::int64(v.g), Reply::int64(v.b)}); }

// An absent component is sent as null and not left out, so the list has three elements in each
// case: only a saturation of 0.5 gives [null, 0.5, null].
Reply toReply(const ColorModifier &v) {
    return Reply::list({optionalNumber(v.brightness), optionalNumber(v.saturation), optionalNumber(v.hue)});
}

Reply toReply(const ColorReference &v) { return Reply::list({toReply(v.role), toReply(v.modifier)}); }

Reply toReply(const EffectColor &v) {
    // The alternative's payload stays one nested element and is not spread out, so an alternative
    // at index 0 holding the colour 255, 0, 10 gives [0, [255, 0, 10]].
    return tagged(v, {std::visit([](const auto &c) { return toReply(c); }, v)});
}

Reply toReply(const EffectColorScheme &v) {
    // The lambda is needed because toReply is an overload set, which cannot be deduced as a
    // template argument by its bare name.
    return Reply::list({text(v.id), text(v.name), entries(v.roles, [](ColorRole r) { return toReply(r); })});
}

Reply toReply(const EffectParameter &v) {
    std::vector<Reply> fields = std::visit(
        Overloaded{
            [](const EffectParameter_Color &c) { return std::vector<Reply>{text(c.name), toReply(c.value)}; },
            [](const EffectParameter_Palette &c) { return std::vector<Reply>{text(c.name), toReply(c.colors)}; },
            [](const EffectParameter_Float &c) {
                // The order is name, value, min, max, the same as for the integer case, so the tag
                // and the kind of number are what tell the two apart.
                return std::vector<Reply>{text(c.name), Reply::number(c.value), Reply::number(c.min),
                                          Reply::number(c.max)};
            },
            [](const EffectParameter_Integer &c) {
                return std::vector<Reply>{text(c.name), Reply::int64(c.value), Reply::int64(c.min),
                                          Reply::int64(c.max)};
            },
            [](const EffectParameter_Boolean &c) { return std::vector<Reply>{text(c.name), Reply::boolean(c.value)}; },
        },
        v);
    return tagged(v, std::move(fields));
}

Reply toReply(const Effect &v) {
    return Reply::list({text(v.id), optionalText(v.embeddedFrom), text(v.name), toReply(v.runtime), text(v.source),
                        toReply(v.parameters)});
}

Reply toReply(const EffectItem &v) {
    return Reply::list({text(v.id), text(v.name), Reply::boolean(v.flag), Reply::int64(v.firstTime),
                        Reply::int64(v.secondTime)});
}

Reply toReply(const EffectError &v) {
    // Packs the line numbers as one typed int32 list instead of a list with a separate Reply for
    // each number.
    auto lines = [](const std::vector<std::int32_t> &l) { return Reply::typedOf(GL_TYPED_INT32, l); };
    std::vector<Reply> fields = std::visit(
        Overloaded{
            [&](const EffectError_CompileError &c) {
                return std::vector<Reply>{text(c.effectId), text(c.message), lines(c.lineNumbers)};
            },
            [&](const EffectError_RuntimeError &c) {
                return std::vector<Reply>{text(c.effectId), text(c.message), lines(c.lineNumbers)};
            },
            [](const EffectError_InternalError &c) { return std::vector<Reply>{text(c.effectId), text(c.message)}; },
            [](const EffectError_RuntimeExceeded &c) { return std::vector<Reply>{text(c.effectId)}; },
            [](const EffectError_EffectParked &c) { return std::vector<Reply>{text(c.effectId)}; },
        },
        v);
    return tagged(v, std::move(fields));
}

// Alternatives without a handler of their own send the tag alone. A new alternative with
// parameters would also land in the generic lambda and lose them, so give it its own handler.
Reply toReply(const Interpolation &v) {
    std::vector<Reply> fields = std::visit(
        Overloaded{
            [](const Interpolation_Step &c) { return std::vector<Reply>{Reply::number(c.field0)}; },
            [](const Interpolation_Bezier &c) { return std::vector<Reply>{Reply::number(c.field0)}; },
            [](const Interpolation_StrokeBezier &c) {
                return std::vector<Reply>{Reply::number(c.field0), Reply::number(c.field1)};
            },
            [](const auto &) { return std::vector<Reply>{}; },
        },
        v);
    return tagged(v, std::move(fields));
}

Reply toReply(const Key &v) {
    return Reply::list({Reply::number(v.t), Reply::number(v.value), toReply(v.interpolation)});
}

// A record with one field is still wrapped in a list, so the payload of field0 sits one level
// deeper than it would if sent directly.
Reply toReply(const Curve &v) { return Reply::list({toReply(v.field0)}); }

Reply toReply(const Sample &v) { return Reply::list({Reply::number(v.t), Reply::number(v.value)}); }

Reply toReply(const CurveParameters &v) {
    // Keeps the order in which the values are written, so each call below fixes the layout for its
    // filter. Low pass and high pass share one layout and differ only in the tag; band pass sends
    // six numbers after it.
    auto numbers = [](std::initializer_list<double> values) {
        std::vector<Reply> out;
        for (double d : values) out.push_back(Reply::number(d));
        return out;
    };
    std::vector<Reply> fields = std::visit(
        Overloaded{
            [](const CurveParameters_Custom &) { return std::vector<Reply>{}; },
            [&](const CurveParameters_LowPass &c) { return numbers({c.frequency, c.width, c.min, c.max}); },
            [&](const CurveParameters_HighPass &c) { return numbers({c.frequency, c.width, c.min, c.max}); },
            [&](const CurveParameters_BandPass &c) {
                return numbers({c.frequencyA, c.widthA, c.frequencyB, c.widthB, c.min, c.max});
            },
        },
        v);
    return tagged(v, std::move(fields));
}

Reply toReply(const Binding &v) {
    std::vector<Reply> fields = std::visit(
        [](const auto &c) {
            // Tests at compile time whether the alternative has a member called field0. An
            // alternative whose data sits under another name compiles as well, but sends only its
            // tag.
            if constexpr (requires { c.field0; }) return std::vector<Reply>{toReply(c.field0)};
            else return std::vector<Reply>{};
        },
        v);
    return tagged(v, std::move(fields));
}

Reply toReply(const LayerTransform &v) {
    return Reply::list({toReply(v.curve), toReply(v.curveParameters), toReply(v.binding), toReply(v.target)});
}

Reply toReply(const Layer &v) {
    return Reply::list({text(v.name), toReply(v.effect), toReply(v.transforms), toReply(v.blend)});
}

Reply toReply(const EffectMix &v) {
    // The optional integer is unwrapped by hand because the generic optional overload would need a
    // toReply for plain integers.
    return Reply::list({text(v.id), text(v.name), toReply(v.layers),
                        v.sceneId ? Reply::int64(*v.sceneId) : Reply::null(), optionalText(v.fixtureId)});
}

Reply toReply(const EffectMixItem &v) {
    return Reply::list({text(v.id), text(v.name), Reply::int64(v.firstTime), Reply::int64(v.secondTime)});
}

Reply toReply(const FixtureState &v) {
    return Reply::list({optionalText(v.effectMixId), Reply::number(v.brightness), Reply::boolean(v.isOn)});
}

Reply toReply(const Scene &v) {
    return Reply::list({Reply::int64(v.id), text(v.name), entries(v.fixtures, text), entries(v.effectMixes, text),
                        toReply(v.colorScheme)});
}

Reply toReply(const SceneItem &v) { return Reply::list({Reply::int64(v.id), text(v.name)}); }

Reply toReply(const Channel &v) { return Reply::list({text(v.name), Reply::boolean(v.enabled)}); }

Reply toReply(const AudioConfig &v) { return Reply::list({text(v.id), text(v.name), toReply(v.channels)}); }

Reply toReply(const AudioLevels &v) {
    return Reply::list({Reply::typedOf(GL_TYPED_FLOAT32, v.levels), Reply::typedOf(GL_TYPED_FLOAT32, v.otherLevels)});
}

Reply toReply(const FourBandEq &v) {
    return Reply::list(
        {Reply::number(v.high), Reply::number(v.midHigh), Reply::number(v.midLow), Reply::number(v.low)});
}

Reply toReply(const SignalData &v) {
    // The frame counter goes through u64 as a single number, while the beat lists travel as typed
    // uint64 lists and need no sign reinterpretation per element. The averages must stay in this
    // order, since nothing in the payload labels them.
    return Reply::list({u64(v.frame), Reply::typedOf(GL_TYPED_UINT64, v.beats),
                        Reply::typedOf(GL_TYPED_UINT64, v.downbeats), toReply(v.instant), toReply(v.average1),
                        toReply(v.average2), toReply(v.average3), toReply(v.average4), toReply(v.average5),
                        toReply(v.reference)});
}

Reply toReply(const MidiPortUniqueId &v) {
    // The tag tells the receiver whether the second element is text or a number, and a number has
    // to be read back as unsigned.
    return tagged(v, {std::visit(Overloaded{
                                     [](const MidiPortUniqueId_String &c) { return text(c.field0); },
                                     [](const MidiPortUniqueId_Number &c) { return u64(c.field0); },
                                 },
                                 v)});
}

Reply toReply(const MidiPortId &v) { return Reply::list({text(v.name), toReply(v.uniqueId)}); }

Reply toReply(const MidiEvent &v) {
    return Reply::list({toReply(v.port), Reply::int64(v.channel), Reply::int64(v.note)});
}

Reply toReply(const MidiAction &v) {
    // The visitor takes just this one alternative, so adding another action to the union stops the
    // build here until it is handled.
    return tagged(v, {std::visit([](const MidiAction_ActivateScene &c) { return Reply::int64(c.field0); }, v)});
}

Reply toReply(const MidiBinding &v) { return Reply::list({toReply(v.event), toReply(v.action)}); }

Reply toReply(const Rect &v) { return Reply::list({u64(v.first), u64(v.second), u64(v.third), u64(v.fourth)}); }

Reply toReply(const MappedDevice &v) {
    return Reply::list({text(v.deviceId), toReply(v.firstRect), toReply(v.secondRect)});
}

Reply toReply(const Fixture &v) {
    return Reply::list(
        {text(v.id), text(v.name), u64(v.firstValue), u64(v.secondValue), toReply(v.mappedDevices)});
}

Reply toReply(const SegmentDefinition &v) {
    // The id comes last here, unlike in the other records that carry one, where it leads.
    return Reply::list({text(v.name), Reply::int64(v.start), Reply::int64(v.end), text(v.id)});
}

Reply toReply(const FixtureHealth &v) {
    std::vector<Reply> fields = std::visit(
        Overloaded{
            [](const FixtureHealth_Ok &) { return std::vector<Reply>{}; },
            [](const auto &c) { return std::vector<Reply>{text(c.field0)}; },
        },
        v);
    return tagged(v, std::move(fields));
}

Reply toReply(const FixtureDevice &v) {
    return Reply::list({text(v.id), text(v.name), text(v.model), Reply::int64(v.lightCount), Reply::int64(v.fps),
                        toReply(v.health), text(v.extraText), toReply(v.segments)});
}

Reply toReply(const FixtureAddress &v) {
    return Reply::list({text(v.firstText), text(v.name), text(v.thirdText), text(v.ipAddress), Reply::int64(v.port)});
}

Reply toReply(const FixtureResult &v) {
    return Reply::list({text(v.id), toReply(v.type), toReply(v.address)});
}

Reply toReply(const PairingError &v) {
    std::vector<Reply> fields = std::visit(
        Overloaded{
            [](const PairingError_NotInPairingMode &) { return std::vector<Reply>{}; },
            [](const PairingError_PairingFailed &c) { return std::vector<Reply>{text(c.field0)}; },
        },
        v);
    return tagged(v, std::move(fields));
}

Reply toReply(const PairingResult &v) { return Reply::list({toReply(v.device), toReply(v.error)}); }

Reply toReply(const LightData &v) { return Reply::list({toReply(v.colors)}); }

Reply toReply(const UIConfig &v) { return Reply::list({Reply::number(v.windowWidth), Reply::number(v.windowHeight)}); }

Reply toReply(const EngineError &v) {
    std::vector<Reply> fields = std::visit(
        Overloaded{
            [](const EngineError_AudioDeviceNotFound &) { return std::vector<Reply>{}; },
            [](const EngineError_Unexpected &c) { return std::vector<Reply>{text(c.field0)}; },
        },
        v);
    return tagged(v, std::move(fields));
}

Reply toReply(const EngineStatus &v) {
    std::vector<Reply> fields = std::visit(
        Overloaded{
            [](const EngineStatus_Error &c) { return std::vector<Reply>{toReply(c.field0)}; },
            [](const auto &) { return std::vector<Reply>{}; },
        },
        v);
    return tagged(v, std::move(fields));
}

// Has no generic fallback, so a new event type must be given a handler before this builds. A
// status change nests the whole status payload, which may itself contain an error payload.
Reply toReply(const AppEvent &v) {
    std::vector<Reply> fields = std::visit(
        Overloaded{
            [](const AppEvent_SceneChanged &c) { return std::vector<Reply>{Reply::int64(c.field0)}; },
            [](const AppEvent_EngineStatusChanged &c) { return std::vector<Reply>{toReply(c.field0)}; },
            [](const AppEvent_FixtureDeviceHealthChanged &c) { return std::vector<Reply>{text(c.field0)}; },
        },
        v);
    return tagged(v, std::move(fields));
}

Reply previewHandleReply(std::uintptr_t address, std::int64_t externalSize) {
    // Only the numeric value of the address is sent. The reply does not own the object or keep it
    // alive, so its lifetime has to be managed elsewhere.
    return Reply::list({Reply::int64(static_cast<std::int64_t>(address)), Reply::int64(externalSize)});
}

Reply int64PairReply(std::int64_t first, std::int64_t second) {
    return Reply::list({Reply::int64(first), Reply::int64(second)});
}

} // namespace gl::model
