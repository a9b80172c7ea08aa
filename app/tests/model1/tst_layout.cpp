// The argument structs as the engine reads them: every record is encoded through
// the real encoders into memory from the engine library's own allocators, and the
// bytes are checked at the offsets the engine expects.
#include "engine/api/effect.h"
#include "engine/api/effect_color.h"
#include "engine/api/effect_mix.h"
#include "engine/api/scene.h"
#include "engine/api/transform.h"
#include "engine/engine_api.h"
#include "engine/engine_lib.h"

#include "core/async.h"
#include "wire/arguments.hpp"

#include <QTemporaryDir>
#include "../waits.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <functional>

using namespace gl;

// Two data-driven tests share one pattern: a table builds the cases, the _data slot adds a row
// holding a case's index, and the test slot looks that case up and runs it with the engine's api
// object. The first table encodes whole values, follows the resulting pointers with the small
// readers below, passes nested structs to the check functions and then frees what was encoded. The
// second fills one tagged union in place over a byte pattern and looks for stray writes.
// initTestCase() has to succeed first, because both tests take the api from the initialised
// EngineLib.
class LayoutTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void encodesAtTheExpectedOffsets_data();
    void encodesAtTheExpectedOffsets();
    void unionCasesWriteOnlyTheirFields_data();
    void unionCasesWriteOnlyTheirFields();

private:
    // Removed from disk when the test object is destroyed, so the directory outlives all the test
    // functions that run with the engine pointed at it.
    QTemporaryDir dataDir_;
};

namespace {

// Copies the bytes out instead of casting the address, so the read is valid whatever type or
// alignment the memory has. The offset counts bytes, T must be trivially copyable, and nothing
// checks that the read stays inside the struct.
template <typename T>
T at(const void *base, size_t offset) {
    T v;
    std::memcpy(&v, static_cast<const char *>(base) + offset, sizeof(T));
    return v;
}

const void *pointerAt(const void *base, size_t offset) { return at<const void *>(base, offset); }

// The bytes of a text argument; fails the test on a null pointer.
QByteArray textAt(const void *base, size_t offset) {
    // A text argument is a pointer to a separate struct of pointer and length. The length decides
    // how much is copied, so no terminating zero is needed. For a null pointer the returned marker
    // differs from the texts expected here, which is what makes the caller's comparison fail.
    const auto *text = static_cast<const gl_text *>(pointerAt(base, offset));
    if (!text) return QByteArray("<null>");
    return QByteArray(reinterpret_cast<const char *>(text->ptr), text->len);
}

// A list struct starts with the 8-byte pointer to its elements, followed by a 32-bit length at
// offset 8. Texts have the same shape, which is why the checks for empty texts call this too.
int32_t listLength(const void *list) { return at<int32_t>(list, 8); }
const char *listElements(const void *list) { return static_cast<const char *>(pointerAt(list, 0)); }

// Narrows the wanted value the way an encoder must, then compares bit patterns. QCOMPARE on two
// floats is a fuzzy comparison and would accept a neighbouring value; this does not.
bool sameFloat(float got, double wanted) { return std::bit_cast<uint32_t>(got) == std::bit_cast<uint32_t>(static_cast<float>(wanted)); }

// The entries are deliberately out of role order (4, 0, 6 on the wire), so an encoder that sorted
// them would fail checkScheme(). The channels 300, 256 and -1 lie outside a byte and show the
// narrowing: 300 - 256 = 44, 256 becomes 0 and -1 becomes 255.
EffectColorScheme scheme() {
    return EffectColorScheme("s1", "Scène", EffectColorScheme::Roles::fromEntries({{ColorRole::spot, {300, 256, -1}},
                                                                                   {ColorRole::primary, {1, 2, 3}},
                                                                                   {ColorRole::custom, {255, 0, 7}}}));
}

// Holds one parameter of each kind that checkEffect() looks at, in the order of their wire tags 0
// to 4. That function finds them by position, so reordering or inserting a parameter here means
// changing its offsets as well.
Effect effect() {
    return Effect("fx", std::nullopt, "", EffectRuntime::javascript, "src",
                  {EffectParameter_Color{"tint", EffectColor_ColorReference{ColorReference(
                                                     ColorRole::wash, ColorModifier{std::nullopt, std::nullopt, 0.1})}},
                   EffectParameter_Palette{"pal", {EffectColor_RgbColor{{1, 2, 3}}, EffectColor_RgbColor{{4, 5, 6}}}},
                   EffectParameter_Float{"f", 0.1, -1.5, 2},
                   EffectParameter_Integer{"i", (int64_t(1) << 32) + 1, -1, 300},
                   EffectParameter_Boolean{"b", true}});
}

// The six band-pass values are 0.1 to 0.6 in steps of 0.1 because checkTransform() computes the
// expected values in a loop. The first key has an interpolation with two fields and the second one
// without any, so the stride between keys is tested too.
LayerTransform transform() {
    return LayerTransform(Curve({Key{0.25, 0.5, Interpolation_StrokeBezier{0.1, 0.9}}, Key{1, 1, Interpolation_Linear{}}}),
                          CurveParameters_BandPass{0.1, 0.2, 0.3, 0.4, 0.5, 0.6},
                          Binding_EqMidLow{EqBindingOption::average3}, Target::hue);
}

// The second layer has neither effect nor transforms, and the scene id is 0 while the fixture id
// is absent. Together these show that a missing value, an empty list and a zero value are encoded
// differently.
EffectMix mix() {
    return EffectMix("m1", "Mix", {Layer("Layer 1", effect(), {transform()}, Blend::lighten),
                                   Layer("Layer 2", std::nullopt, {}, Blend::normal)},
                     0, std::nullopt);
}

// Works on a scheme in its own allocation and equally on one stored inline in a scene, since it
// needs nothing but the start address. QCOMPARE leaves a function with a plain return, so the
// check helpers return void, and after a failure in one of them the caller still continues with
// its next statement.
void checkScheme(const void *s) {
    QCOMPARE(textAt(s, 0), QByteArray("s1"));
    QCOMPARE(textAt(s, 8), QByteArray("Scène"));
    // The name has five characters but six bytes, because è takes two bytes in UTF-8. The length
    // on the wire therefore counts bytes.
    QCOMPARE(textAt(s, 8).size(), 6);
    const void *roles = pointerAt(s, 16);
    QCOMPARE(listLength(roles), 3);
    const char *e = listElements(roles);
    // Map order, 8 bytes per entry: role, then the channels narrowed to 8 bits.
    QCOMPARE(at<int32_t>(e, 0), 4);
    // The red channel of the first entry was 300, and 300 modulo 256 is 44.
    QCOMPARE(at<uint8_t>(e, 4), uint8_t(44));
    QCOMPARE(at<uint8_t>(e, 5), uint8_t(0));
    QCOMPARE(at<uint8_t>(e, 6), uint8_t(255));
    QCOMPARE(at<int32_t>(e, 8), 0);
    QCOMPARE(at<uint8_t>(e, 8 + 6), uint8_t(3));
    QCOMPARE(at<int32_t>(e, 16), 6);
    QCOMPARE(at<uint8_t>(e, 16 + 4), uint8_t(255));
}

// Expects the value built by effect(). Its parameters are 32-byte elements, so the five start at
// 0, 32, 64, 96 and 128 from the element pointer: the tag is at 0, the name pointer at 8 and the
// payload from 16 on.
void checkEffect(const void *e) {
    QCOMPARE(textAt(e, 0), QByteArray("fx"));
    QCOMPARE(pointerAt(e, 8), nullptr); // no embeddedFrom
    // An empty text is a byte list of length 0, not a null pointer.
    QVERIFY(pointerAt(e, 16) != nullptr);
    QCOMPARE(listLength(pointerAt(e, 16)), 0);
    QCOMPARE(at<int32_t>(e, 24), 1);
    QCOMPARE(textAt(e, 32), QByteArray("src"));
    const void *params = pointerAt(e, 40);
    QCOMPARE(listLength(params), 5);
    const char *p = listElements(params);

    // color: tag 0, name, pointer to its own EffectColor struct.
    QCOMPARE(at<int32_t>(p, 0), 0);
    QCOMPARE(textAt(p, 8), QByteArray("tint"));
    const void *color = pointerAt(p, 16);
    // Tag 1 is a colour reference and tag 0 a plain RGB colour. In both cases the payload is a
    // pointer at offset 8, since the element itself has a fixed 16 bytes.
    QCOMPARE(at<int32_t>(color, 0), 1);
    const void *ref = pointerAt(color, 8);
    QCOMPARE(at<int32_t>(ref, 0), 5);
    const void *modifier = pointerAt(ref, 8);
    // The modifier consists of three pointers to optional floats. The two unset ones are null,
    // while the third points to a float of its own holding 0.1.
    QCOMPARE(pointerAt(modifier, 0), nullptr);
    QCOMPARE(pointerAt(modifier, 8), nullptr);
    QVERIFY(sameFloat(*static_cast<const float *>(pointerAt(modifier, 16)), 0.1));

    // palette: a list of 16-byte EffectColor elements.
    const char *palette = p + 32;
    QCOMPARE(at<int32_t>(palette, 0), 1);
    const void *colors = pointerAt(palette, 16);
    QCOMPARE(listLength(colors), 2);
    QCOMPARE(at<int32_t>(listElements(colors), 16), 0);
    // The second element begins at 16 and its payload pointer sits 8 bytes further, at 24. It
    // leads to three consecutive channel bytes, here 4, 5 and 6.
    const void *second = pointerAt(listElements(colors), 16 + 8);
    QCOMPARE(at<uint8_t>(second, 0), uint8_t(4));
    QCOMPARE(at<uint8_t>(second, 2), uint8_t(6));

    // float: three floats at 16, 20, 24; 0.1 arrives as the nearest float.
    const char *f = p + 64;
    QCOMPARE(at<int32_t>(f, 0), 2);
    // Widening to double makes the rounding visible: 0.1 has no exact float, and this is the exact
    // decimal value of the closest one.
    QCOMPARE(static_cast<double>(at<float>(f, 16)), 0.100000001490116119384765625);
    QVERIFY(sameFloat(at<float>(f, 20), -1.5));
    QVERIFY(sameFloat(at<float>(f, 24), 2.0));

    // integer: the low 32 bits.
    const char *i = p + 96;
    // The value was 2^32 + 1, so dropping the upper half leaves 1. The -1 in the next field keeps
    // all 32 bits set.
    QCOMPARE(at<int32_t>(i, 16), 1);
    QCOMPARE(at<uint32_t>(i, 20), 0xFFFFFFFFu);
    QCOMPARE(at<int32_t>(i, 24), 300);

    const char *b = p + 128;
    QCOMPARE(at<int32_t>(b, 0), 4);
    QCOMPARE(at<uint8_t>(b, 16), uint8_t(1));
}

// Expects the value built by transform(), an 80-byte struct: the key list pointer at 0, the curve
// parameters inline from 8 to 63, the binding at 64 and the target at 72. It takes a char pointer
// so that callers can step through a list.
void checkTransform(const char *t) {
    const void *keys = pointerAt(t, 0);
    QCOMPARE(listLength(keys), 2);
    const char *k = listElements(keys);
    QCOMPARE(at<double>(k, 0), 0.25);
    QCOMPARE(at<double>(k, 8), 0.5);
    // The interpolation lies inline in the 40-byte key: its tag is at 16 and its fields start at
    // 24, aligned for doubles. The second key's tag is therefore at 40 + 16 = 56.
    QCOMPARE(at<int32_t>(k, 16), 5);
    QCOMPARE(at<double>(k, 24), 0.1);
    QCOMPARE(at<double>(k, 32), 0.9);
    QCOMPARE(at<int32_t>(k, 40 + 16), 1);
    QCOMPARE(at<int32_t>(t, 8), 3);
    // Relies on the fuzzy comparison QCOMPARE uses for doubles: 0.1 * 3 is 0.30000000000000004,
    // not the 0.3 that was encoded. The six values occupy offsets 16 to 56.
    for (int n = 0; n < 6; ++n) QCOMPARE(at<double>(t, 16 + 8 * n), 0.1 * (n + 1));
    QCOMPARE(at<int32_t>(t, 64), 4);
    QCOMPARE(at<int32_t>(t, 68), 3);
    QCOMPARE(at<int32_t>(t, 72), 3);
}

// Expects the value built by mix(), either in its own allocation or inline in a scene's mix entry.
// Layers are 32 bytes each, with pointers to name, effect and transform list followed by the blend
// mode at 24.
void checkMix(const void *m) {
    QCOMPARE(textAt(m, 0), QByteArray("m1"));
    QCOMPARE(textAt(m, 8), QByteArray("Mix"));
    const void *layers = pointerAt(m, 16);
    QCOMPARE(listLength(layers), 2);
    const char *l = listElements(layers);
    QCOMPARE(textAt(l, 0), QByteArray("Layer 1"));
    checkEffect(pointerAt(l, 8));
    const void *transforms = pointerAt(l, 16);
    QCOMPARE(listLength(transforms), 1);
    checkTransform(listElements(transforms));
    QCOMPARE(at<int32_t>(l, 24), 5);
    QCOMPARE(textAt(l + 32, 0), QByteArray("Layer 2"));
    // An absent effect is a null pointer, whereas the empty transform list on the next line still
    // has a list struct with length 0.
    QCOMPARE(pointerAt(l + 32, 8), nullptr);
    QCOMPARE(listLength(pointerAt(l + 32, 16)), 0);
    // A scene id of 0 is a pointer to 0, not null; the absent fixture id is null.
    QVERIFY(pointerAt(m, 24) != nullptr);
    QCOMPARE(*static_cast<const int64_t *>(pointerAt(m, 24)), 0);
    QCOMPARE(pointerAt(m, 32), nullptr);
}

// Frees from the inside out: the fields of each transform are reached through the element array,
// and the array through the list struct. The elements share one array, so they are not freed one
// by one. The list must not be null, and std::free requires that both blocks came from a
// malloc-compatible allocator.
void freeTransformList(gl_list_layer_transform *list) {
    for (int32_t i = 0; i < list->len; ++i) wire::freeLayerTransformFields(&list->ptr[i]);
    std::free(list->ptr);
    std::free(list);
}

struct LayoutCase {
    const char *name;
    std::function<void(EngineApiImplPlatform &)> run;
};

// Built once on first use and then shared, so an index stored in a test row refers to the same
// case when the test function runs. The values are encoded inside the lambdas, and so not before
// the engine is initialised.
const std::vector<LayoutCase> &cases() {
    static const std::vector<LayoutCase> all = {
        {"scene",
         [](EngineApiImplPlatform &api) {
             // The id is negative to test the sign, and f2 comes before f1 so that sorting the
             // fixtures by key would be noticed. The two fixtures cover an absent and a present
             // mix id, and both states of the flag.
             const Scene s(-7, "Scène",
                           Scene::Fixtures::fromEntries({{"f2", FixtureState(std::nullopt, 0.1, true)},
                                                         {"f1", FixtureState(QStringLiteral("m1"), 1.0, false)}}),
                           Scene::EffectMixes::fromEntries({{"f1", mix()}}), scheme());
             gl_scene *w = api.cst_encode_box_autoadd_scene(s);
             QCOMPARE(at<int64_t>(w, 0), -7);
             QCOMPARE(textAt(w, 8), QByteArray("Scène"));
             const void *fixtures = pointerAt(w, 16);
             QCOMPARE(listLength(fixtures), 2);
             const char *f = listElements(fixtures);
             // Map order, 24 bytes per entry: the key, then the FixtureState inline.
             QCOMPARE(textAt(f, 0), QByteArray("f2"));
             QCOMPARE(pointerAt(f, 8), nullptr);
             QCOMPARE(static_cast<double>(at<float>(f, 16)), 0.10000000149011612);
             QCOMPARE(at<uint8_t>(f, 20), uint8_t(1));
             QCOMPARE(textAt(f + 24, 0), QByteArray("f1"));
             QCOMPARE(textAt(f + 24, 8), QByteArray("m1"));
             QCOMPARE(at<uint8_t>(f + 24, 20), uint8_t(0));
             const void *mixes = pointerAt(w, 24);
             QCOMPARE(listLength(mixes), 1);
             QCOMPARE(textAt(listElements(mixes), 0), QByteArray("f1"));
             // A mix entry is the key pointer followed directly by the mix itself, hence the 8
             // added to the element address.
             checkMix(listElements(mixes) + 8);
             // The scheme is embedded in the scene from offset 32, not referenced by a pointer, so
             // the address is computed instead of read.
             checkScheme(reinterpret_cast<const char *>(w) + 32);
             // Comes last because the pointers examined above all lead into memory owned by this
             // scene.
             wire::freeScene(w);
         }},
        {"empty scene",
         [](EngineApiImplPlatform &api) {
             gl_scene *w = api.cst_encode_box_autoadd_scene(
                 Scene(0, "", {}, {}, EffectColorScheme("", "", {})));
             QVERIFY(pointerAt(w, 8) != nullptr);
             QCOMPARE(listLength(pointerAt(w, 8)), 0);
             QCOMPARE(listLength(pointerAt(w, 16)), 0);
             QCOMPARE(listLength(pointerAt(w, 24)), 0);
             // Offset 32 is the inline scheme and 16 the role list within it. Even a scene with
             // nothing in it has real list structs here, not null pointers.
             QCOMPARE(listLength(pointerAt(w, 32 + 16)), 0);
             wire::freeScene(w);
         }},
        {"colour scheme",
         [](EngineApiImplPlatform &api) {
             gl_effect_color_scheme *w = api.cst_encode_box_autoadd_effect_color_scheme(scheme());
             checkScheme(w);
             wire::freeEffectColorScheme(w);
         }},
        {"effect",
         [](EngineApiImplPlatform &api) {
             gl_effect *w = api.cst_encode_box_autoadd_effect(effect());
             checkEffect(w);
             wire::freeEffect(w);
             // Covers what effect() leaves out: a present embeddedFrom text, the other runtime
             // value 0 and an empty parameter list.
             gl_effect *embedded = api.cst_encode_box_autoadd_effect(
                 Effect("e2", QStringLiteral("fx"), "n", EffectRuntime::wgsl, "", {}));
             QCOMPARE(textAt(embedded, 8), QByteArray("fx"));
             QCOMPARE(at<int32_t>(embedded, 24), 0);
             QCOMPARE(listLength(pointerAt(embedded, 40)), 0);
             wire::freeEffect(embedded);
             // An absent optional effect encodes to a null pointer, so there is nothing to free
             // afterwards.
             QCOMPARE(api.cst_encode_opt_box_autoadd_effect(std::nullopt), nullptr);
         }},
        {"effect item",
         [](EngineApiImplPlatform &api) {
             // The first number does not fit in 32 bits and the second is negative, so a truncated
             // or unsigned field would show. The flag takes one byte at 16, and alignment puts the
             // next 64-bit field at 24.
             gl_effect_item *w = api.cst_encode_box_autoadd_effect_item(
                 EffectItem{"i", "n", true, {1700000000123456}, {-5}});
             QCOMPARE(textAt(w, 0), QByteArray("i"));
             QCOMPARE(textAt(w, 8), QByteArray("n"));
             QCOMPARE(at<uint8_t>(w, 16), uint8_t(1));
             QCOMPARE(at<int64_t>(w, 24), 1700000000123456);
             QCOMPARE(at<int64_t>(w, 32), -5);
             wire::freeEffectItem(w);
         }},
        {"effect mix",
         [](EngineApiImplPlatform &api) {
             gl_effect_mix *w = api.cst_encode_box_autoadd_effect_mix(mix());
             checkMix(w);
             wire::freeEffectMix(w);
             // The reverse of mix(): here the scene id is absent and the fixture id present, so
             // both pointers are seen in both states.
             gl_effect_mix *bare = api.cst_encode_box_autoadd_effect_mix(
                 EffectMix("m", "n", {}, std::nullopt, QStringLiteral("f")));
             QCOMPARE(pointerAt(bare, 24), nullptr);
             QCOMPARE(textAt(bare, 32), QByteArray("f"));
             wire::freeEffectMix(bare);
         }},
        {"effect mix item",
         [](EngineApiImplPlatform &api) {
             gl_effect_mix_item *w = api.cst_encode_box_autoadd_effect_mix_item(EffectMixItem{"i", "n", {7}, {8}});
             QCOMPARE(at<int64_t>(w, 16), 7);
             QCOMPARE(at<int64_t>(w, 24), 8);
             wire::freeEffectMixItem(w);
         }},
        {"layer transforms",
         [](EngineApiImplPlatform &api) {
             gl_list_layer_transform *w = api.cst_encode_list_layer_transform({transform(), transform()});
             QCOMPARE(listLength(w), 2);
             // Checking the second element instead of the first proves the 80-byte stride between
             // transforms in a list.
             checkTransform(listElements(w) + 80);
             freeTransformList(w);
         }},
        {"curve and curve parameters",
         [](EngineApiImplPlatform &api) {
             gl_curve *empty = api.cst_encode_box_autoadd_curve(Curve());
             QCOMPARE(listLength(pointerAt(empty, 0)), 0);
             wire::freeCurve(empty);
             // The four doubles follow the tag from offset 8, so the last one lies at 8 + 3 * 8 =
             // 32.
             gl_curve_parameters *low = api.cst_encode_box_autoadd_curve_parameters(
                 CurveParameters_LowPass{0.5, 0.25, 0.125, 1});
             QCOMPARE(at<int32_t>(low, 0), 1);
             QCOMPARE(at<double>(low, 8), 0.5);
             QCOMPARE(at<double>(low, 32), 1.0);
             wire::freeCurveParameters(low);
         }},
        {"colours",
         [](EngineApiImplPlatform &api) {
             gl_color_reference *ref = api.cst_encode_box_autoadd_color_reference(ColorReference(ColorRole::strobe));
             QCOMPARE(at<int32_t>(ref, 0), 3);
             // No modifier at all is a null pointer, in contrast to the modifier without values in
             // the next case.
             QCOMPARE(pointerAt(ref, 8), nullptr);
             wire::freeColorReference(ref);
             // A modifier without values is three null pointers, not an absent modifier.
             gl_color_reference *empty = api.cst_encode_box_autoadd_color_reference(
                 ColorReference(ColorRole::primary, ColorModifier{}));
             const void *modifier = pointerAt(empty, 8);
             QVERIFY(modifier != nullptr);
             QCOMPARE(pointerAt(modifier, 0), nullptr);
             QCOMPARE(pointerAt(modifier, 16), nullptr);
             wire::freeColorReference(empty);
             // Only the hue: null pointers at 0 and 8, a boxed float at 16.
             gl_color_reference *hue = api.cst_encode_box_autoadd_color_reference(
                 ColorReference(ColorRole::wash, ColorModifier{std::nullopt, std::nullopt, 0.1}));
             const void *hueModifier = pointerAt(hue, 8);
             QCOMPARE(at<int32_t>(hue, 0), 5);
             QCOMPARE(pointerAt(hueModifier, 0), nullptr);
             QCOMPARE(pointerAt(hueModifier, 8), nullptr);
             QVERIFY(pointerAt(hueModifier, 16) != nullptr);
             QVERIFY(sameFloat(at<float>(pointerAt(hueModifier, 16), 0), 0.1));
             wire::freeColorReference(hue);
             gl_effect_color *reference = api.cst_encode_box_autoadd_effect_color(
                 EffectColor_ColorReference{ColorReference(ColorRole::custom)});
             QCOMPARE(at<int32_t>(reference, 0), 1);
             QCOMPARE(at<int32_t>(pointerAt(reference, 8), 0), 6);
             wire::freeEffectColor(reference);
             // Each channel keeps its low 8 bits and is not clamped: -1 gives 255, 256 gives 0 and
             // 300 gives 44.
             gl_effect_color *color = api.cst_encode_box_autoadd_effect_color(EffectColor_RgbColor{{-1, 256, 300}});
             QCOMPARE(at<int32_t>(color, 0), 0);
             const void *rgb = pointerAt(color, 8);
             QCOMPARE(at<uint8_t>(rgb, 0), uint8_t(255));
             QCOMPARE(at<uint8_t>(rgb, 1), uint8_t(0));
             QCOMPARE(at<uint8_t>(rgb, 2), uint8_t(44));
             wire::freeEffectColor(color);
         }},
    };
    return all;
}

} // namespace

// Qt Test runs this once before the other functions and skips them if a check here fails. The data
// directory is put into the environment before init(), so whatever init() starts already sees the
// temporary directory.
void LayoutTest::initTestCase() {
    QVERIFY(dataDir_.isValid());
    qputenv("GLIMMERLOOM_DATA_DIR", dataDir_.path().toLocal8Bit());
    QVERIFY2(!qgetenv("GLIMMERLOOM_ENGINE_DIR").isEmpty(), "GLIMMERLOOM_ENGINE_DIR names the engine library's directory");
    gl::blockOn(EngineLib::instance().init());
}

// Qt Test calls the slot with the _data suffix first and then runs the test once per row. The case
// name labels the row in the output.
void LayoutTest::encodesAtTheExpectedOffsets_data() {
    QTest::addColumn<int>("index");
    for (size_t i = 0; i < cases().size(); ++i) QTest::newRow(cases()[i].name) << static_cast<int>(i);
}

void LayoutTest::encodesAtTheExpectedOffsets() {
    QFETCH(int, index);
    cases()[static_cast<size_t>(index)].run(EngineLib::instance().api());
}

namespace {

// One union case filled in place into memory preset to 0xAA: the tag and the case's
// fields at their offsets, every other byte of the struct left as it was.
struct UnionCase {
    const char *name;
    // Size of the whole wire struct, not of the one case, so that bytes belonging to larger cases
    // are watched as well.
    size_t size;
    std::function<void(EngineApiImplPlatform &, void *)> fill;
    int32_t tag;
    // Offsets count from the start of the struct and, with the width of the field added, must stay
    // within size; the test reads and marks those bytes without a bounds check.
    std::vector<std::pair<size_t, double>> doubles; // offset, value
    std::vector<std::pair<size_t, int32_t>> ints;   // offset, value (beyond the tag)
};

// Binds a value to its fill method and hides the wire type behind void *, so unions of different
// types fit in one table. Union is deduced from both arguments and has to come out the same, which
// is why the table wraps each case in its union type, as in I(Interpolation_Step{0.25}). The value
// is captured by copy and lives as long as the returned function.
template <typename Wire, typename Union>
std::function<void(EngineApiImplPlatform &, void *)> filler(void (EngineApiImplPlatform::*fill)(const Union &, Wire *),
                                                            Union value) {
    return [fill, value](EngineApiImplPlatform &api, void *p) { (api.*fill)(value, static_cast<Wire *>(p)); };
}

std::vector<UnionCase> unionCases() {
    const auto i = &EngineApiImplPlatform::cst_api_fill_to_wire_interpolation;
    const auto c = &EngineApiImplPlatform::cst_api_fill_to_wire_curve_parameters;
    const auto b = &EngineApiImplPlatform::cst_api_fill_to_wire_binding;
    const size_t is = sizeof(gl_interpolation), cs = sizeof(gl_curve_parameters), bs = sizeof(gl_binding);
    using I = Interpolation;
    using C = CurveParameters;
    using B = Binding;
    // Columns are name, struct size, filler, tag, doubles and ints. A case without fields has two
    // empty lists, so nothing but its four tag bytes may change. Doubles start at 8, leaving a gap
    // after the tag, while the 32-bit option of the eq bindings follows at 4.
    return {
        {"step", is, filler(i, I(Interpolation_Step{0.25})), 0, {{8, 0.25}}, {}},
        {"linear", is, filler(i, I(Interpolation_Linear{})), 1, {}, {}},
        {"cosine", is, filler(i, I(Interpolation_Cosine{})), 2, {}, {}},
        {"catmullRom", is, filler(i, I(Interpolation_CatmullRom{})), 3, {}, {}},
        {"bezier", is, filler(i, I(Interpolation_Bezier{0.5})), 4, {{8, 0.5}}, {}},
        {"strokeBezier", is, filler(i, I(Interpolation_StrokeBezier{0.1, -2})), 5, {{8, 0.1}, {16, -2}}, {}},
        {"custom", cs, filler(c, C(CurveParameters_Custom{})), 0, {}, {}},
        {"lowPass", cs, filler(c, C(CurveParameters_LowPass{0.1, 0.2, 0.3, 0.4})), 1,
         {{8, 0.1}, {16, 0.2}, {24, 0.3}, {32, 0.4}}, {}},
        {"highPass", cs, filler(c, C(CurveParameters_HighPass{1, 2, 3, 4})), 2, {{8, 1}, {16, 2}, {24, 3}, {32, 4}}, {}},
        {"bandPass", cs, filler(c, C(CurveParameters_BandPass{1, 2, 3, 4, 5, 6})), 3,
         {{8, 1}, {16, 2}, {24, 3}, {32, 4}, {40, 5}, {48, 6}}, {}},
        {"beat", bs, filler(b, B(Binding_Beat{})), 0, {}, {}},
        {"downbeat", bs, filler(b, B(Binding_Downbeat{})), 1, {}, {}},
        {"eqHigh", bs, filler(b, B(Binding_EqHigh{EqBindingOption::average5})), 2, {}, {{4, 5}}},
        {"eqMidHigh", bs, filler(b, B(Binding_EqMidHigh{EqBindingOption::instant})), 3, {}, {{4, 0}}},
        {"eqMidLow", bs, filler(b, B(Binding_EqMidLow{EqBindingOption::average3})), 4, {}, {{4, 3}}},
        {"eqLow", bs, filler(b, B(Binding_EqLow{EqBindingOption::average1})), 5, {}, {{4, 1}}},
        {"highs", bs, filler(b, B(Binding_Highs{})), 6, {}, {}},
        {"midHighs", bs, filler(b, B(Binding_MidHighs{})), 7, {}, {}},
        {"midLows", bs, filler(b, B(Binding_MidLows{})), 8, {}, {}},
        {"lows", bs, filler(b, B(Binding_Lows{})), 9, {}, {}},
    };
}

} // namespace

void LayoutTest::unionCasesWriteOnlyTheirFields_data() {
    QTest::addColumn<int>("index");
    // The table is returned by value, so it is kept in a local while the rows are added. The test
    // function builds it anew and depends on the order being the same.
    const auto all = unionCases();
    for (size_t i = 0; i < all.size(); ++i) QTest::newRow(all[i].name) << static_cast<int>(i);
}

void LayoutTest::unionCasesWriteOnlyTheirFields() {
    QFETCH(int, index);
    const UnionCase u = unionCases()[static_cast<size_t>(index)];
    // The preset byte marks what has not been touched. Memory from the vector's default allocator
    // is aligned well enough for the wire structs, whose widest fields shown here are doubles.
    std::vector<uint8_t> memory(u.size, 0xAA);
    u.fill(EngineLib::instance().api(), memory.data());
    std::vector<bool> written(u.size, false);
    QCOMPARE(at<int32_t>(memory.data(), 0), u.tag);
    // The tag takes bytes 0 to 3. Each expected field is marked in the same way once its value has
    // been compared.
    std::fill_n(written.begin(), 4, true);
    for (const auto &[offset, value] : u.doubles) {
        QCOMPARE(at<double>(memory.data(), offset), value);
        std::fill_n(written.begin() + offset, 8, true);
    }
    for (const auto &[offset, value] : u.ints) {
        QCOMPARE(at<int32_t>(memory.data(), offset), value);
        std::fill_n(written.begin() + offset, 4, true);
    }
    // What is left unmarked is padding and the room used by other cases. For the step case that
    // means bytes 4 to 7 and everything from 16 on.
    for (size_t i = 0; i < u.size; ++i)
        if (!written[i]) QVERIFY2(memory[i] == 0xAA, qPrintable(QStringLiteral("byte %1 was written").arg(i)));
}

QTEST_GUILESS_MAIN(LayoutTest)
#include "tst_layout.moc"
