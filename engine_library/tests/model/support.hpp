// Shared by the model tests: a compact text of a reply tree (what the host's
// decoders see) and sample values that cover every case of every union.
#pragma once

#include "model/replies.hpp"
#include "model/types.hpp"
#include "wire/reply.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

namespace gl::model::test {

// null, true, 7 (integer), 7.0 (double), "x", [a, b], i32[1, 2] / f32[..] / u64[..].
inline void describeInto(std::ostream &out, const gl_reply_object *o) {
    // The kind tag says which member of the value union is live, so each case reads its own member
    // and no other. `o` must not be null. INT32 and INT64 print alike, so the text 7 does not tell
    // which width carried it.
    switch (o->kind) {
    case GL_REPLY_NULL: out << "null"; break;
    case GL_REPLY_BOOL: out << (o->value.as_bool ? "true" : "false"); break;
    case GL_REPLY_INT32: out << o->value.as_int32; break;
    case GL_REPLY_INT64: out << o->value.as_int64; break;
    case GL_REPLY_DOUBLE: {
        // A stream of its own keeps the raised precision from sticking to `out`. With 17
        // significant digits two different doubles never print the same: 0.1 comes out as
        // 0.10000000000000001.
        std::ostringstream d;
        d.precision(17);
        d << o->value.as_double;
        std::string s = d.str();
        // A whole double such as 7.0 prints as "7" and would pass for an integer, so ".0" is
        // added. 1e+20 already has an "e" and stays as it is, and the finite test keeps infinity
        // from becoming "inf.0".
        if (std::isfinite(o->value.as_double) && s.find_first_of(".e") == std::string::npos) s += ".0";
        out << s;
        break;
    }
    case GL_REPLY_STRING: out << '"' << o->value.as_string << '"'; break;
    case GL_REPLY_ARRAY:
        out << '[';
        for (int64_t i = 0; i < o->value.as_array.length; ++i) {
            if (i) out << ", ";
            // Elements are whole reply objects, so nested arrays and typed data print through the
            // same switch at any depth.
            describeInto(out, o->value.as_array.values[i]);
        }
        out << ']';
        break;
    case GL_REPLY_TYPED_DATA: {
        const auto &t = o->value.as_typed_data;
        // `sample` is passed only for its type: a generic lambda takes the element type from an
        // argument, and its value is never read.
        auto elements = [&](const char *prefix, auto sample) {
            using E = decltype(sample);
            out << prefix << '[';
            for (int64_t i = 0; i < t.length; ++i) {
                E e;
                // `length` counts elements while `values` is stepped in bytes, so with uint64_t
                // the element at i = 2 starts at byte 16. Copying the bytes out puts no alignment
                // demand on the buffer.
                std::memcpy(&e, t.values + i * static_cast<int64_t>(sizeof(E)), sizeof(E));
                out << (i ? ", " : "") << e;
            }
            out << ']';
        };
        // Only these three types have their elements printed. For another one the element size is
        // not known here, so just its type number and length are shown and the data is not
        // touched.
        if (t.type == GL_TYPED_INT32) elements("i32", int32_t{});
        else if (t.type == GL_TYPED_FLOAT32) elements("f32", float{});
        else if (t.type == GL_TYPED_UINT64) elements("u64", uint64_t{});
        else out << "typed" << t.type << "(" << t.length << ")";
        break;
    }
    default: out << "kind" << o->kind;
    }
}

inline std::string describe(const wire::Reply &reply) {
    // The wire tree is owned here and released with its own free function when this returns, even
    // by an exception; by then the text has been copied into `out`.
    std::unique_ptr<gl_reply_object, void (*)(gl_reply_object *)> wire(reply.toWire(), wire::freeReplyObject);
    std::ostringstream out;
    describeInto(out, wire.get());
    return out.str();
}

// ------------------------------------------------------------------ samples
// Numbers that travel as float32 are exact in float32, so a round trip keeps them.

constexpr uint64_t kMaxU64 = std::numeric_limits<uint64_t>::max();

// Between them the entries show the first two fields both absent and set, and the third with
// either sign.
inline std::vector<ColorModifier> sampleModifiers() {
    return {ColorModifier{}, ColorModifier{0.5, std::nullopt, -120}, ColorModifier{std::nullopt, -0.25, 180}};
}

inline std::vector<ColorReference> sampleReferences() {
    return {ColorReference{ColorRole::primary, std::nullopt},
            ColorReference{ColorRole::custom, ColorModifier{}}, // present but empty: not the same as absent
            ColorReference{ColorRole::wash, ColorModifier{0.25, -0.5, 120}}};
}

// Both alternatives of the union appear: plain colours that reach the ends 0 and 255, and
// references with and without a modifier.
inline std::vector<EffectColor> sampleColors() {
    return {RgbColor{0, 0, 0}, RgbColor{255, 128, 1}, ColorReference{ColorRole::spot, ColorModifier{0.75, 0.125, -120}},
            ColorReference{ColorRole::tertiary, std::nullopt}};
}

inline std::vector<EffectColorScheme> sampleSchemes() {
    return {EffectColorScheme{},
            EffectColorScheme{"cs-1",
                              "Sommerabend \xE2\x98\x80 Sc\xC3\xA8ne",
                              {{ColorRole::strobe, {255, 255, 255}},
                               {ColorRole::primary, {200, 10, 0}},
                               {ColorRole::custom, {1, 2, 3}}}}};
}

// The first effect fills its fields and has parameters at their edges: an empty palette, an empty
// name, the int32 limits. The second sets only id and runtime, leaving the rest at their defaults.
// sampleMixes() takes the first by index, so the order matters.
inline std::vector<Effect> sampleEffects() {
    Effect full;
    full.id = "fx-\xC3\xA9t\xC3\xA9";
    full.embeddedFrom = "fx-lib";
    full.name = "Pulse \xE6\x97\xA5";
    full.runtime = EffectRuntime::javascript;
    full.source = "export function frame(t) {\n  return t;\n}\n";
    full.parameters = {
        EffectParameter_Color{"tint", ColorReference{ColorRole::secondary, ColorModifier{std::nullopt, 0.5, 90}}},
        EffectParameter_Palette{"palette", sampleColors()},
        EffectParameter_Palette{"empty palette", {}},
        EffectParameter_Float{"speed", 0.5, -2.25, 1024},
        EffectParameter_Integer{"count", -1, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()},
        EffectParameter_Boolean{"mirror", true},
        EffectParameter_Boolean{"", false},
    };
    Effect bare;
    bare.id = "fx-2";
    bare.runtime = EffectRuntime::wgsl;
    return {full, bare};
}

// 0.1 and 0.9 have no exact float32 value, so narrowing them on the way would show as a changed
// number.
inline std::vector<Interpolation> sampleInterpolations() {
    return {Interpolation_Step{0.25},     Interpolation_Linear{}, Interpolation_Cosine{}, Interpolation_CatmullRom{},
            Interpolation_Bezier{0.875}, Interpolation_StrokeBezier{0.1, 0.9}};
}

// No value repeats within an entry, so two fields swapped in encoding or decoding cannot cancel
// out.
inline std::vector<CurveParameters> sampleCurveParameters() {
    return {CurveParameters_Custom{}, CurveParameters_LowPass{0.1, 0.2, 0.3, 0.4},
            CurveParameters_HighPass{0.5, 0.6, 0.7, 0.8}, CurveParameters_BandPass{0.1, 0.2, 0.3, 0.4, 0.05, 0.95}};
}

inline std::vector<Binding> sampleBindings() {
    return {Binding_Beat{},
            Binding_Downbeat{},
            Binding_EqHigh{EqBindingOption::instant},
            Binding_EqMidHigh{EqBindingOption::average5},
            Binding_EqMidLow{EqBindingOption::average3},
            Binding_EqLow{EqBindingOption::average1},
            Binding_Highs{},
            Binding_MidHighs{},
            Binding_MidLows{},
            Binding_Lows{}};
}

inline std::vector<LayerTransform> sampleTransforms() {
    std::vector<LayerTransform> out;
    const auto params = sampleCurveParameters();
    const auto bindings = sampleBindings();
    const auto interps = sampleInterpolations();
    // The bindings set the count and the shorter lists wrap round. At i = 7 the curve gets two
    // keys (7 % 3 = 1), at 0 and 0.5, with interpolations 1 and 2, curve parameters 3 and target
    // 3.
    for (size_t i = 0; i < bindings.size(); ++i) {
        LayerTransform t;
        for (size_t k = 0; k <= i % 3; ++k)
            t.curve.field0.push_back(Key{0.5 * static_cast<double>(k), 1.0 / 3, interps[(i + k) % interps.size()]});
        t.curveParameters = params[i % params.size()];
        t.binding = bindings[i];
        // The cast compiles for any number, so a change to Target's enumerators must be matched
        // here by hand.
        t.target = static_cast<Target>(i % 4);
        out.push_back(t);
    }
    out.push_back(LayerTransform{}); // a curve without keys
    return out;
}

inline std::vector<EffectMix> sampleMixes() {
    EffectMix full;
    full.id = "mix-1";
    full.name = "Drop \xC2\xBB";
    // The first layer carries the full effect and every sample transform; the second has neither,
    // which covers the absent effect and the empty list.
    full.layers = {Layer{"Layer 1", sampleEffects()[0], sampleTransforms(), Blend::darken},
                   Layer{"Layer 2 \xC3\xBC", std::nullopt, {}, Blend::add}};
    full.sceneId = 0; // present, even though zero
    full.fixtureId = "fixture-\xC3\xA5";
    EffectMix bare;
    bare.id = "mix-2";
    return {full, bare};
}

inline std::vector<Scene> sampleScenes() {
    Scene full;
    full.id = -42;
    full.name = "Sc\xC3\xA8ne";
    // The keys are out of alphabetical order, so sorting them on the way would show. The two lists
    // need not match either: "f-a" has a state but no mix, "f-c" a mix but no state.
    full.fixtures = {{"f-b", FixtureState{"mix-1", 0.5, true}}, {"f-a", FixtureState{std::nullopt, 0.0, false}}};
    full.effectMixes = {{"f-b", sampleMixes()[0]}, {"f-c", sampleMixes()[1]}};
    full.colorScheme = sampleSchemes()[1];
    return {full, Scene{}};
}

inline std::vector<AudioConfig> sampleAudioConfigs() {
    // The literal is split before "1" because a hex escape takes in every hex digit that follows,
    // and \x961 would not fit a char.
    return {AudioConfig{"hw:0", "Interface \xE2\x84\x96" "1", {{"In 1", true}, {"In 2 \xC3\xA4", false}, {"", true}}},
            AudioConfig{}};
}

// Both forms of the port's unique id appear. kMaxU64 does not fit a signed 64-bit integer and
// would come back as -1 if it passed through one.
inline std::vector<MidiBinding> sampleBindingsMidi() {
    return {MidiBinding{MidiEvent{MidiPortId{"Pad \xC3\xB8", MidiPortUniqueId_String{"usb-\xC3\xA9-1"}}, 15, 127},
                        MidiAction_ActivateScene{-7}},
            MidiBinding{MidiEvent{MidiPortId{"Keys", MidiPortUniqueId_Number{kMaxU64}}, 0, 0},
                        MidiAction_ActivateScene{std::numeric_limits<int64_t>::max()}},
            MidiBinding{MidiEvent{MidiPortId{"", MidiPortUniqueId_Number{5}}, 9, 60}, MidiAction_ActivateScene{0}}};
}

inline std::vector<FixtureDevice> sampleDevices() {
    std::vector<FixtureDevice> out;
    const std::vector<FixtureHealth> healths = {FixtureHealth_Ok{}, FixtureHealth_Unreachable{"no route \xE2\x9C\x97"},
                                                FixtureHealth_Warning{"x"}, FixtureHealth_Error{""}};
    for (size_t i = 0; i < healths.size(); ++i) {
        FixtureDevice d;
        d.id = "dev-" + std::to_string(i);
        d.name = "Canvas \xC3\xA9";
        d.model = "NL29";
        d.lightCount = 60;
        d.fps = 30 + static_cast<int32_t>(i);
        d.health = healths[i];
        // Odd entries have the text and even ones an empty string. Only the first device is left
        // without segments, so the empty list is covered too.
        d.extraText = i % 2 ? "extra" : "";
        if (i != 0) d.segments = {{"", 0, 20, "0"}, {"Top \xC3\xA5", 20, 60, "c0ffee01"}};
        out.push_back(d);
    }
    return out;
}

// 65535 is the largest unsigned 16-bit value and would turn negative in a signed one; the second
// result has a default address.
inline std::vector<FixtureResult> sampleResults() {
    return {FixtureResult{"r-1", FixtureType::wled, FixtureAddress{"a", "WLED-Kitchen \xC3\xA9", "c", "192.168.1.7", 65535}},
            FixtureResult{"", FixtureType::nanoleaf, FixtureAddress{}}};
}

} // namespace gl::model::test

namespace gl::model {
// Failure messages print a value as its reply tree.
template <typename T>
    requires requires(const T &t) { toReply(t); }
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// the model types, not in `test`. The constraint leaves types without a toReply to GoogleTest's
// own printing; unconstrained, the template would be chosen for them and fail to compile.
void PrintTo(const T &value, std::ostream *out) {
    *out << test::describe(toReply(value));
}
} // namespace gl::model
