// Argument structs filled as the host fills them read back to the same values,
// and malformed ones (null pointers, negative lengths, bad tags) neither crash
// nor leak.
#include "encode.hpp"
#include "model/read.hpp"
#include "support.hpp"
#include "wire/arguments.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace gl::model {
namespace {

using namespace test;

// The encoded struct is handed to take, which also releases it, so each value is encoded afresh
// and the pointer must not be used after the call. The trace gives the index of the sample that
// failed.
template <typename T, typename Take>
void expectRoundTrips(const std::vector<T> &values, Take &&take) {
    for (size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE("sample " + std::to_string(i));
        EXPECT_EQ(take(encode(values[i])), values[i]);
    }
}

TEST(ModelArguments, EveryRecordRoundTrips) {
    expectRoundTrips(sampleModifiers(), takeColorModifier);
    expectRoundTrips(sampleReferences(), takeColorReference);
    expectRoundTrips(sampleColors(), takeEffectColor);
    expectRoundTrips(sampleSchemes(), takeEffectColorScheme);
    expectRoundTrips(sampleEffects(), takeEffect);
    expectRoundTrips(sampleMixes(), takeEffectMix);
    expectRoundTrips(sampleScenes(), takeScene);
    expectRoundTrips(sampleAudioConfigs(), takeAudioConfig);
    expectRoundTrips(sampleBindingsMidi(), takeMidiBinding);
    expectRoundTrips(sampleDevices(), takeFixtureDevice);
    expectRoundTrips(sampleResults(), takeFixtureResult);
    expectRoundTrips(std::vector<RgbColor>{{0, 0, 0}, {255, 7, 128}}, takeRgbColor);
    expectRoundTrips(std::vector<UIConfig>{{640.5, 480}, {0, 0}}, takeUiConfig);
    // The samples hold a two-byte UTF-8 character, a negative time and the largest 64-bit one, so
    // a length counted in characters or a number narrowed on the way would show.
    expectRoundTrips(std::vector<EffectItem>{{"id \xC3\xA9", "n", true, -1, std::numeric_limits<int64_t>::max()},
                                             {"", "", false, 0, 0}},
                     takeEffectItem);
    expectRoundTrips(std::vector<EffectMixItem>{{"m", "Mix \xC3\xA9", 1700000000123456, -5}, {}}, takeEffectMixItem);

    // An empty curve goes first, since the curves taken from the sample transforms need not
    // include one.
    std::vector<Curve> curves{Curve{}};
    for (const auto &t : sampleTransforms()) curves.push_back(t.curve);
    expectRoundTrips(curves, takeCurve);
    expectRoundTrips(sampleCurveParameters(), takeCurveParameters);

    // Events and port ids also have to read back when they arrive as structs of their own, not
    // just inside a binding.
    for (const auto &b : sampleBindingsMidi()) {
        EXPECT_EQ(takeMidiEvent(encode(b.event)), b.event);
        EXPECT_EQ(takeMidiPortId(encode(b.event.port)), b.event.port);
    }
}

TEST(ModelArguments, UnsignedPortNumberKeepsAllBits) {
    // The wire field is signed: the largest unsigned value has all 64 bits set, which reads as -1
    // there and must turn back into the same unsigned number.
    gl_midi_port_id *p = encode(MidiPortId{"p", MidiPortUniqueId_Number{kMaxU64}});
    // The field is checked before the take below, because that call releases p.
    EXPECT_EQ(p->unique_id.field0.number, -1);
    EXPECT_EQ(std::get<MidiPortUniqueId_Number>(takeMidiPortId(p).uniqueId).field0, kMaxU64);
}

// These fields cross as 32-bit floats. The double 0.1 is rounded to the nearest float, and
// widening that gives 0.10000000149..., not 0.1 again, so the tests expect the float's value
// exactly instead of allowing a tolerance.
TEST(ModelArguments, NarrowedNumbersReadAsTheFloatTheyArrivedAs) {
    Scene scene;
    scene.fixtures = {{"f", FixtureState{std::nullopt, 0.1, true}}};
    EXPECT_EQ(takeScene(encode(scene)).fixtures[0].second.brightness, static_cast<double>(0.1f));

    Effect effect;
    effect.parameters = {EffectParameter_Float{"x", 0.1, 0, 1}};
    const Effect read = takeEffect(encode(effect));
    const auto &f = std::get<EffectParameter_Float>(read.parameters[0]);
    // The literal is the exact decimal value of 0.1f, so the equality holds to the last bit.
    EXPECT_EQ(f.value, 0.100000001490116119384765625);

    // An absent brightness must stay absent and not turn into 0, while the hue beside it is
    // present and narrowed.
    const auto mod = takeColorModifier(encode(ColorModifier{std::nullopt, std::nullopt, 0.1}));
    EXPECT_FALSE(mod.brightness);
    EXPECT_EQ(mod.hue, std::optional<double>(static_cast<double>(0.1f)));
}

TEST(ModelArguments, RepeatedMapKeyKeepsFirstPositionAndLastValue) {
    Scene scene;
    // The keys a, b, a leave two entries: a stays in front but takes the values of its second
    // appearance, with mix "2". The roles below follow the same rule, so spot ends as {3, 3, 3}
    // ahead of wash.
    scene.fixtures = {{"a", FixtureState{"1", 0.5, true}}, {"b", {}}, {"a", FixtureState{"2", 1, false}}};
    scene.colorScheme.roles = {{ColorRole::spot, {1, 1, 1}}, {ColorRole::wash, {2, 2, 2}}, {ColorRole::spot, {3, 3, 3}}};
    const Scene read = takeScene(encode(scene));
    ASSERT_EQ(read.fixtures.size(), 2u);
    EXPECT_EQ(read.fixtures[0].first, "a");
    EXPECT_EQ(read.fixtures[0].second.effectMixId, std::optional<std::string>("2"));
    EXPECT_EQ(read.fixtures[1].first, "b");
    ASSERT_EQ(read.colorScheme.roles.size(), 2u);
    EXPECT_EQ(read.colorScheme.roles[0], std::pair(ColorRole::spot, RgbColor{3, 3, 3}));
}

// This relies on the first sample scene listing "f-b" before "f-a"; a reader that sorted its keys
// would swap them.
TEST(ModelArguments, MapOrderIsKeptButDoesNotCountForEquality) {
    const Scene scene = sampleScenes()[0];
    const Scene read = takeScene(encode(scene));
    EXPECT_EQ(read.fixtures[0].first, "f-b");
    EXPECT_EQ(read.fixtures[1].first, "f-a");

    Scene reordered = scene;
    std::swap(reordered.fixtures[0], reordered.fixtures[1]);
    std::swap(reordered.colorScheme.roles[0], reordered.colorScheme.roles[2]);
    EXPECT_EQ(reordered, scene);
    // A changed value must still make the scenes differ, or an equality that compared just the
    // keys or the sizes would pass the check above.
    reordered.fixtures[0].second.isOn = !reordered.fixtures[0].second.isOn;
    EXPECT_NE(reordered, scene);

    // Lists are ordered: the same keys in another order make another curve.
    Curve curve{{Key{0, 0, Interpolation_Linear{}}, Key{1, 1, Interpolation_Linear{}}}};
    Curve swapped{{curve.field0[1], curve.field0[0]}};
    EXPECT_NE(curve, swapped);
}

TEST(ModelArguments, NullPointersReadAsEmptyValues) {
    EXPECT_EQ(readScene(nullptr), Scene{});
    EXPECT_EQ(readEffect(nullptr), Effect{});
    // For an optional argument null means absent, unlike the line above, where it gives an empty
    // effect.
    EXPECT_EQ(readOptionalEffect(nullptr), std::nullopt);
    EXPECT_EQ(readEffectMix(nullptr), EffectMix{});
    EXPECT_EQ(readFixtureDevice(nullptr), FixtureDevice{});
    EXPECT_EQ(readMidiBinding(nullptr), MidiBinding{});
    EXPECT_EQ(readAudioConfig(nullptr), AudioConfig{});
    EXPECT_EQ(takeCurve(nullptr), Curve{});
    EXPECT_EQ(takeCurveParameters(nullptr), CurveParameters{});
    EXPECT_EQ(takeText(nullptr), "");
    EXPECT_EQ(takeOptionalText(nullptr), std::nullopt);
    EXPECT_TRUE(takeInt64List(nullptr).empty());

    // A zeroed struct: every text and list pointer null.
    const Scene zeroedScene = takeScene(engine_cst_new_box_autoadd_scene());
    EXPECT_EQ(zeroedScene, Scene{});
    const Effect zeroedEffect = takeEffect(engine_cst_new_box_autoadd_effect());
    EXPECT_FALSE(zeroedEffect.embeddedFrom);
    EXPECT_TRUE(zeroedEffect.parameters.empty());
    const FixtureDevice zeroedDevice = takeFixtureDevice(engine_cst_new_box_autoadd_fixture_device());
    // A zeroed tag is 0, which selects the Ok case, so an untouched health field is valid and not
    // an error.
    EXPECT_EQ(zeroedDevice.health, FixtureHealth{FixtureHealth_Ok{}});

    // Cases whose payload pointer is null read as the payload's empty value.
    gl_effect *effect = engine_cst_new_box_autoadd_effect();
    // The names of both parameters are left null too and must read as empty text.
    effect->parameters = engine_cst_new_list_effect_parameter(2);
    effect->parameters->ptr[0].tag = 0; // colour without its box
    effect->parameters->ptr[1].tag = 1; // palette without its list
    const Effect e = takeEffect(effect);
    EXPECT_EQ(e.parameters[0], EffectParameter(EffectParameter_Color{"", RgbColor{}}));
    EXPECT_EQ(e.parameters[1], EffectParameter(EffectParameter_Palette{}));

    gl_fixture_device *device = engine_cst_new_box_autoadd_fixture_device();
    device->health.tag = 2; // warning without its text
    EXPECT_EQ(takeFixtureDevice(device).health, FixtureHealth{FixtureHealth_Warning{""}});

    gl_effect_mix *mix = engine_cst_new_box_autoadd_effect_mix();
    // The one layer is zeroed, so its tags, lists and texts must together read as a default Layer.
    mix->layers = engine_cst_new_list_layer(1);
    EXPECT_EQ(takeEffectMix(mix).layers, std::vector<Layer>{Layer{}});
}

TEST(ModelArguments, NegativeOrMissingLengthsReadAsEmpty) {
    // A list struct that claims elements it does not have, or a negative count.
    auto fake = [](auto *list, int32_t len) {
        list->len = len;
        return list;
    };
    gl_text *t = text("abc");
    t->len = -3;
    EXPECT_EQ(takeText(t), "");

    // Calloc leaves the element pointer null, so the five claimed bytes do not exist and must not
    // be read.
    auto *nullElements = static_cast<gl_text *>(std::calloc(1, sizeof(gl_text)));
    EXPECT_EQ(takeText(fake(nullElements, 5)), "");

    gl_audio_config *config = engine_cst_new_box_autoadd_audio_config();
    config->channels = fake(engine_cst_new_list_channel(2), -1);
    EXPECT_TRUE(takeAudioConfig(config).channels.empty());

    gl_scene *scene = engine_cst_new_box_autoadd_scene();
    scene->fixtures = fake(static_cast<gl_list_record_string_fixture_state *>(
                               std::calloc(1, sizeof(gl_list_record_string_fixture_state))),
                           4);
    scene->effect_mixes = fake(engine_cst_new_list_record_string_effect_mix(0), -100);
    // INT32_MIN has no positive counterpart in 32 bits, so a reader that negated the count would
    // not get a usable length.
    scene->color_scheme.roles = fake(engine_cst_new_list_record_color_role_rgb_color(1), INT32_MIN);
    // All three broken lists sit in one scene, and each must read as empty for the result to equal
    // a default scene.
    EXPECT_EQ(takeScene(scene), Scene{});

    gl_list_prim_i_64_strict *ids = engine_cst_new_list_prim_i_64_strict(2);
    ids->ptr[0] = 3;
    ids->ptr[1] = -9;
    EXPECT_EQ(takeInt64List(ids), (std::vector<int64_t>{3, -9}));
    EXPECT_TRUE(takeInt64List(fake(engine_cst_new_list_prim_i_64_strict(2), -2)).empty());
}

// Each case starts from a struct that is otherwise valid, puts one tag or index out of range and
// hands it to the matching take function. That function must throw, yet it still owns the whole
// struct, including the parts it had not reached when it met the bad value.
TEST(ModelArguments, OutOfRangeTagOrIndexIsAnErrorAndStillReleasesEverything) {
    // The work is wrapped in a function so that the exception is raised inside the loop's
    // EXPECT_THROW and not while the table is being built.
    struct Case {
        const char *what;
        std::function<void()> take;
    };
    const std::vector<Case> cases = {
        {"effect runtime", [] {
             gl_effect *p = encode(sampleEffects()[0]);
             p->runtime = 2;
             takeEffect(p);
         }},
        {"parameter tag", [] {
             gl_effect *p = encode(sampleEffects()[1]);
             // The old list has to be freed by hand, because the next line overwrites the only
             // pointer to it and the take below could no longer reach it.
             std::free(p->parameters); // the bare effect's list has no elements
             p->parameters = engine_cst_new_list_effect_parameter(1);
             p->parameters->ptr[0].tag = 5;
             // The name gives the broken parameter some memory of its own, which must be released
             // although the parameter cannot be read.
             p->parameters->ptr[0].name = text("n");
             takeEffect(p);
         }},
        {"layer blend", [] {
             gl_effect_mix *p = encode(sampleMixes()[0]);
             // The bad blend is in the second layer, so the error comes with other layer data in
             // the same struct that has to be released as well.
             p->layers->ptr[1].blend = 7;
             takeEffectMix(p);
         }},
        {"binding tag", [] {
             gl_effect_mix *p = encode(sampleMixes()[0]);
             p->layers->ptr[0].transforms->ptr[0].binding.tag = 10;
             takeEffectMix(p);
         }},
        {"binding option", [] {
             gl_effect_mix *p = encode(sampleMixes()[0]);
             auto &binding = p->layers->ptr[0].transforms->ptr[2].binding;
             // The option is set on a binding of tag 2. If the samples are ever reordered, this
             // check fails instead of letting the case test some other kind of binding.
             ASSERT_EQ(binding.tag, 2);
             binding.option = 6;
             takeEffectMix(p);
         }},
        {"interpolation tag", [] {
             gl_curve *p = encode(sampleTransforms()[1].curve);
             // Tags are signed, so a check against the upper bound alone would let -1 through.
             p->field0->ptr[0].interpolation.tag = -1;
             takeCurve(p);
         }},
        {"curve parameters tag", [] {
             gl_curve_parameters *p = encode(CurveParameters_Custom{});
             p->tag = 4;
             takeCurveParameters(p);
         }},
        {"target", [] {
             gl_effect_mix *p = encode(sampleMixes()[0]);
             p->layers->ptr[0].transforms->ptr[0].target = 4;
             takeEffectMix(p);
         }},
        {"colour role", [] {
             gl_scene *p = encode(sampleScenes()[0]);
             p->color_scheme.roles->ptr[1].role = 7;
             takeScene(p);
         }},
        {"effect colour tag", [] {
             // The box comes zeroed, so the tag is the one thing wrong with it.
             gl_effect_color *p = engine_cst_new_box_autoadd_effect_color();
             p->tag = 2;
             takeEffectColor(p);
         }},
        {"unique id tag", [] {
             gl_midi_binding *p = encode(sampleBindingsMidi()[1]);
             p->event.port.unique_id.tag = 2;
             takeMidiBinding(p);
         }},
        {"MIDI action tag", [] {
             gl_midi_binding *p = encode(sampleBindingsMidi()[0]);
             p->action.tag = 1;
             takeMidiBinding(p);
         }},
        {"health tag", [] {
             gl_fixture_device *p = encode(sampleDevices()[0]);
             p->health.tag = 4;
             takeFixtureDevice(p);
         }},
        {"fixture type", [] {
             gl_fixture_result *p = encode(sampleResults()[0]);
             p->type = 2;
             takeFixtureResult(p);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(c.take(), ArgumentError); // leaks would show under the sanitizer build
    }
    // The error is caught here as gl::EngineFailure, the type that callers of the engine handle,
    // and its text must name both the kind of index and the value: a blend of 9 gives "invalid
    // Blend index 9".
    try {
        gl_effect_mix *p = encode(sampleMixes()[0]);
        p->layers->ptr[1].blend = 9;
        takeEffectMix(p);
        FAIL() << "no error";
    } catch (const gl::EngineFailure &e) {
        EXPECT_STREQ(e.what(), "invalid Blend index 9");
    }
}

} // namespace
} // namespace gl::model
