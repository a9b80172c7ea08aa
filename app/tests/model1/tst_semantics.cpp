// Equality, hashing, text forms and copy-with of the scene, effect, mix, transform,
// colour, status, app-event and window-size types: value records compare deeply (maps in any order, lists in
// order), plain records by field with lists by identity.
#include "engine/api/app_events.h"
#include "engine/api/effect.h"
#include "engine/api/effect_color.h"
#include "engine/api/effect_mix.h"
#include "engine/api/effect_parameter.h"
#include "engine/api/fixture_preview.h"
#include "engine/api/fixture_state.h"
#include "engine/api/scene.h"
#include "engine/api/transform.h"
#include "engine/api/ui.h"
#include "reply_builders.h"

#include "../waits.h"

#include <cmath>
#include <limits>
#include <type_traits>

using namespace gl;
using namespace gl::test;

// Builds records in memory, mostly with the small factories below or by decoding hand-made reply
// trees, and checks them through ==, the hash and the text form. The class holds no fields and
// each slot makes its own objects, so the slots do not depend on one another's order. Where two
// objects are equal the hash is often checked too, since equal objects must hash alike to serve as
// keys; for unequal ones only == is checked, because different objects may share a hash.
// doubleTexts is the one data-driven slot: Qt Test calls doubleTexts_data to fill its table and
// then runs doubleTexts once per row.
class SemanticsTest : public QObject {
    Q_OBJECT

private slots:
    void mapsCompareRegardlessOfOrder();
    void listsCompareInOrder();
    void bindingsAndInterpolations();
    void numbersInValuesAndPlainRecords();
    void plainRecordListsCompareByIdentity();
    void copyWith();
    void effectParameterNameAndCopies();
    void effectErrorIsABridgeError();
    void textForms();
    void listFieldsAreReadOnly();
    void doubleTexts_data();
    void doubleTexts();
    void statusEventsAndWindowSize();
};

namespace {

// Id and name are fixed, so two schemes made here can differ only in their roles. The pairs go to
// fromEntries in the order given, which lets a caller pick the insertion order of the map.
EffectColorScheme schemeOf(std::vector<std::pair<ColorRole, RgbColor>> roles) {
    return EffectColorScheme("s1", "Warm", EffectColorScheme::Roles::fromEntries(std::move(roles)));
}

// The interpolation is fixed to linear, so keys made here differ only in the two numbers.
Key key(double t, double v) { return Key{t, v, Interpolation_Linear{}}; }

// Curve parameters and target are fixed, so equality of two results hinges on the keys and the
// binding alone.
LayerTransform transformWith(ReadOnlyList<Key> keys, Binding binding) {
    return LayerTransform(Curve(std::move(keys)), CurveParameters_Custom{}, std::move(binding), Target::opacity);
}

// Only the id varies. The second argument, embeddedFrom, starts out absent, which copyWith()
// relies on when it sets that field later.
Effect effect(const QString &id) {
    return Effect(id, std::nullopt, "Wave", EffectRuntime::wgsl, "src",
                  ReadOnlyList<EffectParameter>{EffectParameter_Float{"speed", 0.5, 0.0, 1.0}});
}

} // namespace

void SemanticsTest::mapsCompareRegardlessOfOrder() {
    // Both schemes hold the same two entries, inserted in opposite order, so neither == nor the
    // hash may depend on insertion order.
    const EffectColorScheme a = schemeOf({{ColorRole::primary, {1, 2, 3}}, {ColorRole::spot, {4, 5, 6}}});
    const EffectColorScheme b = schemeOf({{ColorRole::spot, {4, 5, 6}}, {ColorRole::primary, {1, 2, 3}}});
    QVERIFY(a == b);
    QCOMPARE(a.hash(), b.hash());
    // One component of one colour, 7 instead of 6, is enough to make the schemes differ.
    QVERIFY(!(a == schemeOf({{ColorRole::primary, {1, 2, 3}}, {ColorRole::spot, {4, 5, 7}}})));
    // A map that lacks an entry differs as well: comparing only the entries found in both maps
    // would wrongly pass here.
    QVERIFY(!(a == schemeOf({{ColorRole::primary, {1, 2, 3}}})));

    // Two scenes read separately from the same reply, with their maps in another order.
    const auto sceneReply = [](bool swapped) {
        // Each map entry is a two-item list of key and value. The state of f1 gets null as its
        // first argument and that of f2 gets text, so an absent and a present value both take part
        // in the comparison.
        ReplyValue f1 = L({T("f1"), fixtureStateReply(N(), 1.0, true)});
        ReplyValue f2 = L({T("f2"), fixtureStateReply(T("m"), 0.5, false)});
        ReplyValue m1 = L({T("f1"), mixReply("m1", {layerReply("Layer 1", N())})});
        ReplyValue m2 = L({T("f2"), mixReply("m2", {})});
        // The flag reverses the fixtures and the mixes together, while id, name and scheme stay
        // the same. Any difference between the decoded scenes could therefore come only from map
        // order.
        return L({I(7), T("Show"), swapped ? L({f2, f1}) : L({f1, f2}), swapped ? L({m2, m1}) : L({m1, m2}),
                  scheme("s", {L({I(0), rgb(1, 2, 3)})})});
    };
    const Scene first = Scene::decode(sceneReply(false));
    const Scene again = Scene::decode(sceneReply(false));
    const Scene swapped = Scene::decode(sceneReply(true));
    // The two scenes come from separate decode calls, so equality here has to come from the
    // contents and not from a shared object.
    QVERIFY(first == again);
    QCOMPARE(first.hash(), again.hash());
    QVERIFY(first == swapped);
    QCOMPARE(first.hash(), swapped.hash());
    // copyWith takes its arguments by position, id first and then name, and std::nullopt keeps the
    // field. Only the name changes here.
    QVERIFY(!(first == first.copyWith(std::nullopt, QStringLiteral("Other"))));
    // Only the on flag of f1 changes, from true to false, two levels below the scene. It also
    // shows that with() leaves the map of first alone: were that map changed in place, both scenes
    // would hold the same state and the check below would fail.
    const Scene otherState = first.copyWith(
        std::nullopt, std::nullopt, first.fixtures().with("f1", FixtureState(std::nullopt, 1.0, false)));
    QVERIFY(!(first == otherState));
}

void SemanticsTest::listsCompareInOrder() {
    // The same two keys in opposite order: unlike the maps above, a list gives its order a
    // meaning, so these curves must differ.
    const Curve ordered(ReadOnlyList<Key>{key(0, 0), key(1, 1)});
    const Curve reversed(ReadOnlyList<Key>{key(1, 1), key(0, 0)});
    QVERIFY(!(ordered == reversed));
    // Distinct lists holding equal keys.
    QVERIFY(ordered == Curve(ReadOnlyList<Key>{key(0, 0), key(1, 1)}));
    QCOMPARE(ordered.hash(), Curve(ReadOnlyList<Key>{key(0, 0), key(1, 1)}).hash());

    // Each call builds its own key list, so a and b are equal only if the comparison goes down
    // through curve, parameters and binding.
    const LayerTransform a = transformWith({key(0, 0), key(1, 1)}, Binding_EqLow{EqBindingOption::instant});
    const LayerTransform b = transformWith({key(0, 0), key(1, 1)}, Binding_EqLow{EqBindingOption::instant});
    QVERIFY(a == b);
    QCOMPARE(a.hash(), b.hash());
    // Keys and binding case match; only the option inside the binding differs.
    QVERIFY(!(a == transformWith({key(0, 0), key(1, 1)}, Binding_EqLow{EqBindingOption::average1})));

    // l1 has no effect and no transforms while l2 has both, so the mix comparison below covers
    // empty and filled fields.
    const Layer l1("Layer 1", std::nullopt, {}, Blend::normal);
    const Layer l2("Layer 2", effect("e"), {a}, Blend::add);
    const EffectMix mix("m", "Mix", {l1, l2}, std::nullopt, std::nullopt);
    // Swapping the layers gives a different mix, though both hold the same two layers.
    QVERIFY(!(mix == mix.copyWith(std::nullopt, std::nullopt, ReadOnlyList<Layer>{l2, l1})));
    QVERIFY(mix == EffectMix("m", "Mix", {l1, l2}, std::nullopt, std::nullopt));
    QCOMPARE(mix.hash(), EffectMix("m", "Mix", {l1, l2}, std::nullopt, std::nullopt).hash());
}

void SemanticsTest::bindingsAndInterpolations() {
    QVERIFY(Binding(Binding_Beat{}) == Binding(Binding_Beat{}));
    QCOMPARE(hashValue(Binding(Binding_Beat{})), hashValue(Binding(Binding_Beat{})));
    // Two things must match for union cases to be equal: the case and its payload. This pair
    // shares the case and differs in the payload, and the next pair shares the payload and differs
    // in the case.
    QVERIFY(!(Binding(Binding_EqLow{EqBindingOption::instant}) == Binding(Binding_EqLow{EqBindingOption::average1})));
    QVERIFY(!(Binding(Binding_EqLow{EqBindingOption::instant}) == Binding(Binding_EqHigh{EqBindingOption::instant})));
    QVERIFY(!(Binding(Binding_Beat{}) == Binding(Binding_Downbeat{})));
    // Both cases carry the single number 0.5, so a comparison of the payload alone would call them
    // equal. The low-pass and high-pass pair below does the same with four numbers.
    QVERIFY(!(Interpolation(Interpolation_Step{0.5}) == Interpolation(Interpolation_Bezier{0.5})));
    QVERIFY(!(CurveParameters(CurveParameters_LowPass{0.1, 0.2, 0, 1}) ==
              CurveParameters(CurveParameters_HighPass{0.1, 0.2, 0, 1})));
}

void SemanticsTest::numbersInValuesAndPlainRecords() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Value records and union cases: 0.0 equals -0.0 and hashes alike; a NaN equals itself.
    const FixtureState zero(std::nullopt, 0.0, true);
    // -0.0 has another bit pattern than 0.0 though the two compare equal, so a hash over the raw
    // bits would break the rule that equal records hash alike.
    const FixtureState negativeZero(std::nullopt, -0.0, true);
    QVERIFY(zero == negativeZero);
    QCOMPARE(zero.hash(), negativeZero.hash());
    // IEEE comparison makes a NaN unequal even to itself. A value record must therefore treat two
    // NaNs as equal explicitly, or a parameter holding one would never match its own copy.
    const EffectParameter floatNan = EffectParameter_Float{"p", nan, 0, 1};
    QVERIFY(floatNan == EffectParameter(EffectParameter_Float{"p", nan, 0, 1}));
    QCOMPARE(hashValue(floatNan), hashValue(EffectParameter(EffectParameter_Float{"p", nan, 0, 1})));
    QVERIFY(Interpolation(Interpolation_Bezier{0.0}) == Interpolation(Interpolation_Bezier{-0.0}));
    QCOMPARE(hashValue(Interpolation(Interpolation_Bezier{0.0})), hashValue(Interpolation(Interpolation_Bezier{-0.0})));

    // Plain records compare numbers numerically: a NaN is never equal.
    QVERIFY(!(Sample{nan, 0} == Sample{nan, 0}));
    // Numeric comparison already makes 0.0 and -0.0 equal, so the hash has to fold the two zeros
    // together here as well.
    QVERIFY((Sample{0.0, 1} == Sample{-0.0, 1}));
    QCOMPARE((Sample{0.0, 1}).hash(), (Sample{-0.0, 1}).hash());
    // The NaN rule of plain records also holds for a number inside an optional field. The next
    // check is the counterpart: absent fields equal each other, and so do two fields holding 0.5.
    QVERIFY(!(ColorModifier{nan, std::nullopt, std::nullopt} == ColorModifier{nan, std::nullopt, std::nullopt}));
    QVERIFY((ColorModifier{std::nullopt, 0.5, std::nullopt} == ColorModifier{std::nullopt, 0.5, std::nullopt}));
}

void SemanticsTest::plainRecordListsCompareByIdentity() {
    // The outer list is the record with its single field, and the inner list is the value of that
    // field, one colour.
    const ReplyValue reply = L({L({rgb(1, 2, 3)})});
    // Decoding twice gives two list objects with equal contents. LightData compares the list
    // object itself, so a and b differ.
    const LightData a = LightData::decode(reply);
    const LightData b = LightData::decode(reply);
    QVERIFY(!(a == b));
    // Takes over the list object held by a, not a new list with the same colours, which is what
    // makes the two records equal and their hashes alike.
    const LightData sameList{a.colors};
    QVERIFY(a == sameList);
    QCOMPARE(a.hash(), sameList.hash());
}

void SemanticsTest::copyWith() {
    // The two empty braces are the fixture and mix maps; the scene needs neither for these checks.
    const Scene s(1, "Show", {}, {}, schemeOf({{ColorRole::primary, {1, 2, 3}}}));
    const Scene copy = s.copyWith();
    QVERIFY(copy == s);
    QVERIFY(&copy != &s);
    const Scene renamed = s.copyWith(std::nullopt, QStringLiteral("Other"));
    // The copy carries the new name while the source keeps its own, so copyWith does not write
    // through to the record it is called on.
    QCOMPARE(renamed.name(), QStringLiteral("Other"));
    QCOMPARE(s.name(), QStringLiteral("Show"));
    QCOMPARE(renamed.id(), 1);
    // Unreplaced collections are shared, not copied.
    QVERIFY(renamed.colorScheme() == s.colorScheme());

    // Optional fields: absent keeps, a present none clears.
    const ColorReference withModifier(ColorRole::wash, ColorModifier{0.5, std::nullopt, 10.0});
    // Only the role is given, so the modifier survives. In the next line the typed empty optional
    // is itself a given value, namely none, and so it clears the field where a bare std::nullopt
    // would have kept it.
    QVERIFY(withModifier.copyWith(ColorRole::spot).modifier().has_value());
    QCOMPARE(withModifier.copyWith(std::nullopt, std::optional<ColorModifier>()).modifier(), std::nullopt);
    QVERIFY(withModifier.copyWith(std::nullopt, std::optional<ColorModifier>()).role() == ColorRole::wash);

    // Both optional fields start out filled, with 5 and f, so that clearing them can be told apart
    // from their never having been set.
    const EffectMix mix("m", "Mix", {}, 5, QStringLiteral("f"));
    const EffectMix cleared = mix.copyWith(QStringLiteral("n"), std::nullopt, std::nullopt, std::optional<int64_t>(),
                                           std::optional<QString>());
    QCOMPARE(cleared.sceneId(), std::nullopt);
    QCOMPARE(cleared.fixtureId(), std::nullopt);
    // Changing the name alone must not touch the scene id, which stays 5.
    QCOMPARE(mix.copyWith(std::nullopt, QStringLiteral("x")).sceneId(), std::optional<int64_t>(5));

    // The factory leaves embeddedFrom absent, so the value seen in the next check can come only
    // from this call. The rename after it shows that the value also survives a further copy.
    const Effect e = effect("e1").copyWith(std::nullopt, std::optional<QString>(QStringLiteral("lib")));
    QCOMPARE(e.embeddedFrom(), std::optional<QString>("lib"));
    QCOMPARE(e.copyWith(std::nullopt, std::nullopt, QStringLiteral("Renamed")).embeddedFrom(),
             std::optional<QString>("lib"));

    const Layer layer("Layer 1", e, {}, Blend::burn);
    // A typed empty optional removes the effect; in the next line the effect argument is a bare
    // std::nullopt, so the effect stays while the blend changes.
    QCOMPARE(layer.copyWith(std::nullopt, std::optional<Effect>()).effect(), std::nullopt);
    QCOMPARE(layer.copyWith(std::nullopt, std::nullopt, std::nullopt, Blend::screen).effect(), std::optional<Effect>(e));
    QVERIFY(layer.copyWith() == layer);
}

void SemanticsTest::effectParameterNameAndCopies() {
    // The entries are looked up by position further down: all[1] is the palette and all[2] the
    // float, so reordering them would break those checks.
    const std::vector<EffectParameter> all = {
        EffectParameter_Color{"c", EffectColor_RgbColor{{1, 2, 3}}},
        EffectParameter_Palette{"p", {EffectColor_RgbColor{{1, 2, 3}}}},
        EffectParameter_Float{"f", 0.5, 0, 1},
        EffectParameter_Integer{"i", 3, 0, 10},
        EffectParameter_Boolean{"b", true},
    };
    for (const auto &p : all) {
        const EffectParameter renamed = p.copyWith(QStringLiteral("renamed"));
        QCOMPARE(renamed.name(), QStringLiteral("renamed"));
        // The index tells which case the union holds, so a rename must give back the same case.
        QCOMPARE(renamed.index(), p.index());
        QVERIFY(!(renamed == p));
        // Renaming back restores equality, which shows that the rename changed nothing but the
        // name.
        QVERIFY(renamed.copyWith(p.name()) == p);
        QVERIFY(p.copyWith() == p);
    }
    // Here copyWith is called on the case itself and not on the union, so it also takes the fields
    // of that case: the name is kept and the value goes from 0.5 to 0.75, while the upper bound
    // stays 1.
    const auto f = std::get<EffectParameter_Float>(all[2]).copyWith(std::nullopt, 0.75);
    QCOMPARE(f.name, QStringLiteral("f"));
    QCOMPARE(f.value, 0.75);
    QCOMPARE(f.max, 1.0);
    // Palettes compare their colours by value, not by list identity.
    QVERIFY(all[1] == EffectParameter(EffectParameter_Palette{"p", {EffectColor_RgbColor{{1, 2, 3}}}}));
    // The counterpart to the check above: the last component, 4 instead of 3, makes the palettes
    // differ.
    QVERIFY(!(all[1] == EffectParameter(EffectParameter_Palette{"p", {EffectColor_RgbColor{{1, 2, 4}}}})));
    // Different cases with the same name differ.
    QVERIFY(!(EffectParameter(EffectParameter_Integer{"x", 1, 0, 1}) == EffectParameter(EffectParameter_Boolean{"x", true})));
}

void SemanticsTest::effectErrorIsABridgeError() {
    const EffectError compile(EffectError_CompileError{"fx", "bad", {1, 2}});
    try {
        // The handler names the base class, so the checks inside run only if EffectError derives
        // from it; otherwise the exception would leave the slot. Catching by reference keeps the
        // object whole, so the text comes from EffectError even through the base.
        throw compile;
    } catch (const EngineBridgeError &e) {
        QCOMPARE(e.toString(), QStringLiteral("EffectError.compileError(effectId: fx, message: bad, lineNumbers: [1, 2])"));
        QCOMPARE(e.message(), e.toString());
    }
    QVERIFY(compile == EffectError(EffectError_CompileError{"fx", "bad", {1, 2}}));
    QCOMPARE(compile.hash(), EffectError(EffectError_CompileError{"fx", "bad", {1, 2}}).hash());
    // Same fields, different case. The next line keeps the case and reverses the line numbers,
    // which form a list and so compare in order.
    QVERIFY(!(compile == EffectError(EffectError_RuntimeError{"fx", "bad", {1, 2}})));
    QVERIFY(!(compile == EffectError(EffectError_CompileError{"fx", "bad", {2, 1}})));
}

void SemanticsTest::textForms() {
    // An enumerator prints as its type name, a dot and its own name. Union cases below follow the
    // same pattern with their fields in brackets, and an unnamed payload is called field0, field1
    // and so on.
    QCOMPARE(toString(Blend::normal), QStringLiteral("Blend.normal"));
    QCOMPARE(toString(Target::hue), QStringLiteral("Target.hue"));
    QCOMPARE(toString(ColorRole::primary), QStringLiteral("ColorRole.primary"));
    QCOMPARE(toString(EffectRuntime::javascript), QStringLiteral("EffectRuntime.javascript"));
    QCOMPARE(toString(CurveType::custom), QStringLiteral("CurveType.custom"));
    QCOMPARE(toString(EqBindingOption::average2), QStringLiteral("EqBindingOption.average2"));

    QCOMPARE(toString(Binding(Binding_EqLow{EqBindingOption::instant})),
             QStringLiteral("Binding.eqLow(field0: EqBindingOption.instant)"));
    QCOMPARE(toString(Binding(Binding_MidHighs{})), QStringLiteral("Binding.midHighs()"));
    QCOMPARE(toString(Interpolation(Interpolation_Linear{})), QStringLiteral("Interpolation.linear()"));
    // The second number is written as the integer 1 but stored as a double, so it prints as 1.0.
    QCOMPARE(toString(Interpolation(Interpolation_StrokeBezier{0.25, 1})),
             QStringLiteral("Interpolation.strokeBezier(field0: 0.25, field1: 1.0)"));
    QCOMPARE(toString(CurveParameters(CurveParameters_Custom{})), QStringLiteral("CurveParameters.custom()"));
    QCOMPARE(toString(CurveParameters(CurveParameters_BandPass{0.1, 0.2, 0.3, 0.4, 0, 1})),
             QStringLiteral("CurveParameters.bandPass(frequencyA: 0.1, widthA: 0.2, frequencyB: 0.3, widthB: 0.4, "
                            "min: 0.0, max: 1.0)"));

    // The key prints only as an instance of its type, without its numbers, while the curve
    // parameters print in full. The width 1e-7 takes the exponent form.
    const LayerTransform t(Curve({key(0, 0)}), CurveParameters_LowPass{0.5, 1e-7, 0, 1}, Binding_Beat{}, Target::brightness);
    QCOMPARE(t.toString(), QStringLiteral("LayerTransform(curve: Curve(field0: [Instance of 'Key']), curveParameters: "
                                          "CurveParameters.lowPass(frequency: 0.5, width: 1e-7, min: 0.0, max: 1.0), "
                                          "binding: Binding.beat(), target: Target.brightness)"));

    // An absent optional prints as null and an empty list as [], while a present text appears
    // without quotes.
    const EffectMix mix("m", "Mix", {Layer("Layer 1", std::nullopt, {}, Blend::add)}, std::nullopt, QStringLiteral("f1"));
    QCOMPARE(mix.toString(), QStringLiteral("EffectMix(id: m, name: Mix, layers: [Layer(name: Layer 1, effect: null, "
                                            "transforms: [], blend: Blend.add)], sceneId: null, fixtureId: f1)"));

    // Covers a union nested in a record nested in another union. The integers print without a
    // decimal point, as -2 and 9, unlike the doubles above.
    const Effect e("e", std::nullopt, "Wave", EffectRuntime::wgsl, "src",
                   {EffectParameter_Color{"c", EffectColor_ColorReference{ColorReference(ColorRole::spot)}},
                    EffectParameter_Integer{"n", -2, 0, 9}, EffectParameter_Boolean{"b", false}});
    QCOMPARE(e.toString(),
             QStringLiteral("Effect(id: e, embeddedFrom: null, name: Wave, runtime: EffectRuntime.wgsl, source: src, "
                            "parameters: [EffectParameter.color(name: c, value: EffectColor.colorReference(field0: "
                            "ColorReference(role: ColorRole.spot, modifier: null))), EffectParameter.integer(name: n, "
                            "value: -2, min: 0, max: 9), EffectParameter.boolean(name: b, value: false)])"));

    // The name holds a letter outside ASCII, which must come through unchanged. Maps print in
    // braces as key and value, and an empty map as {}.
    const Scene s(3, "Scène", Scene::Fixtures::fromEntries({{"f1", FixtureState(QStringLiteral("m"), 0.5, true)}}), {},
                  schemeOf({{ColorRole::primary, {1, 2, 3}}}));
    QCOMPARE(s.toString(), QStringLiteral("Scene(id: 3, name: Scène, fixtures: {f1: FixtureState(effectMixId: m, "
                                          "brightness: 0.5, isOn: true)}, effectMixes: {}, colorScheme: "
                                          "EffectColorScheme(id: s1, name: Warm, roles: {ColorRole.primary: Instance "
                                          "of 'RgbColor'}))"));
    QCOMPARE(EffectParameter(EffectParameter_Palette{"p", {}}).name(), QStringLiteral("p"));
    QCOMPARE(toString(EffectParameter(EffectParameter_Float{"f", 1, -0.5, 2.5})),
             QStringLiteral("EffectParameter.float(name: f, value: 1.0, min: -0.5, max: 2.5)"));
}

void SemanticsTest::listFieldsAreReadOnly() {
    const EffectMix mix("m", "Mix", {Layer("L", std::nullopt, {}, Blend::normal)}, std::nullopt, std::nullopt);
    // Checked at build time: if indexing or iterating gave a mutable element, this file would not
    // compile. Writing to an element would otherwise change a record that others may share.
    static_assert(std::is_const_v<std::remove_reference_t<decltype(mix.layers()[0])>>);
    static_assert(std::is_const_v<std::remove_reference_t<decltype(*mix.layers().begin())>>);
    // A changed list goes through a copy into a new record; the original keeps its own.
    std::vector<Layer> layers = mix.layers().toVector();
    layers.push_back(Layer("L2", std::nullopt, {}, Blend::add));
    const EffectMix grown = mix.copyWith(std::nullopt, std::nullopt, ReadOnlyList<Layer>(layers));
    // The added layer appears only in the new record: one layer before, two after.
    QCOMPARE(mix.layers().size(), size_t(1));
    QCOMPARE(grown.layers().size(), size_t(2));
}

void SemanticsTest::doubleTexts_data() {
    // The column names and types must match the QFETCH calls in doubleTexts, and each row must
    // stream its values in this order.
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    // The rows sit on both sides of the two switches to exponent form: 1e-6 is written out but
    // 1e-7 is not, and 123456789012345680000.0 is written out but 1e21 is not. A whole number gets
    // .0 only when written out, and a positive exponent carries its plus sign. The float 0.1
    // widened to double shows the digits of the nearest float, 0.10000000149011612, and not 0.1.
    const struct {
        const char *name;
        double value;
        const char *text;
    } rows[] = {
        {"whole", 1.0, "1.0"},
        {"hundred", 100.0, "100.0"},
        {"quarter", 0.25, "0.25"},
        {"negative", -2.5, "-2.5"},
        {"negative zero", -0.0, "-0.0"},
        {"float 0.1", double(0.1f), "0.10000000149011612"},
        {"smallest without exponent", 1e-6, "0.000001"},
        {"small", 1e-7, "1e-7"},
        {"small with digits", 1.5e-7, "1.5e-7"},
        {"largest without exponent", 123456789012345680000.0, "123456789012345680000.0"},
        {"large", 1e21, "1e+21"},
        {"large with digits", -2.5e22, "-2.5e+22"},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {"infinity", std::numeric_limits<double>::infinity(), "Infinity"},
        {"negative infinity", -std::numeric_limits<double>::infinity(), "-Infinity"},
    };
    for (const auto &r : rows) QTest::newRow(r.name) << r.value << QString::fromLatin1(r.text);
}

void SemanticsTest::doubleTexts() {
    QFETCH(double, value);
    QFETCH(QString, text);
    // Comparing texts and not numbers matters here: numerically -0.0 equals 0.0 and a NaN equals
    // nothing, so neither row could be checked by value.
    QCOMPARE(formatDouble(value), text);
}

void SemanticsTest::statusEventsAndWindowSize() {
    QCOMPARE(toString(EngineStatus(EngineStatus_Stopped{})), QStringLiteral("EngineStatus.stopped()"));
    QCOMPARE(toString(EngineStatus(EngineStatus_Running{})), QStringLiteral("EngineStatus.running()"));
    // A union inside a union prints its full text in place of field0, so the case of the inner
    // error stays visible.
    QCOMPARE(toString(EngineStatus(EngineStatus_Error{EngineError_Unexpected{QStringLiteral("no input")}})),
             QStringLiteral("EngineStatus.error(field0: EngineError.unexpected(field0: no input))"));
    QCOMPARE(toString(EngineError(EngineError_AudioDeviceNotFound{})), QStringLiteral("EngineError.audioDeviceNotFound()"));
    QCOMPARE(toString(AppEvent(AppEvent_SceneChanged{7})), QStringLiteral("AppEvent.sceneChanged(field0: 7)"));
    QCOMPARE(toString(AppEvent(AppEvent_EngineStatusChanged{EngineStatus_Running{}})),
             QStringLiteral("AppEvent.engineStatusChanged(field0: EngineStatus.running())"));
    QCOMPARE(toString(AppEvent(AppEvent_FixtureDeviceHealthChanged{QStringLiteral("dev")})),
             QStringLiteral("AppEvent.fixtureDeviceHealthChanged(field0: dev)"));
    // The width is passed as the integer 1280 and held as a double, hence 1280.0 in the text.
    QCOMPARE(UIConfig(1280, 0.5).toString(), QStringLiteral("UIConfig(windowWidth: 1280.0, windowHeight: 0.5)"));

    // Cases compare by case and value, and equal ones hash alike.
    const EngineStatus errorA = EngineStatus_Error{EngineError_Unexpected{QStringLiteral("a")}};
    const EngineStatus errorA2 = EngineStatus_Error{EngineError_Unexpected{QStringLiteral("a")}};
    QVERIFY(errorA == errorA2);
    QCOMPARE(hashValue(errorA), hashValue(errorA2));
    // Three ways to differ follow: the text inside the inner error, then the case of the inner
    // error, then the case of the status itself.
    QVERIFY(!(errorA == EngineStatus(EngineStatus_Error{EngineError_Unexpected{QStringLiteral("b")}})));
    QVERIFY(!(errorA == EngineStatus(EngineStatus_Error{EngineError_AudioDeviceNotFound{}})));
    QVERIFY(!(EngineStatus(EngineStatus_Stopped{}) == EngineStatus(EngineStatus_Running{})));
    QVERIFY(AppEvent(AppEvent_SceneChanged{7}) == AppEvent(AppEvent_SceneChanged{7}));
    QVERIFY(!(AppEvent(AppEvent_SceneChanged{7}) == AppEvent(AppEvent_SceneChanged{8})));

    // A NaN size equals a copy of itself; 0.0 and -0.0 are equal and hash alike.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // UIConfig follows the rules of value records: with a plain numeric comparison the NaN width
    // would make odd differ from its own copy.
    const UIConfig odd(nan, 600);
    const UIConfig copy = odd.copyWith();
    QVERIFY(odd == copy);
    QCOMPARE(odd.hash(), copy.hash());
    QVERIFY(UIConfig(0.0, 1) == UIConfig(-0.0, 1));
    QCOMPARE(UIConfig(0.0, 1).hash(), UIConfig(-0.0, 1).hash());
    // Replaces the NaN width with 800 and keeps the height of 600. The next line does the reverse,
    // so the NaN is carried over and printed.
    QCOMPARE(odd.copyWith(800), UIConfig(800, 600));
    QCOMPARE(odd.copyWith(std::nullopt, 0.5).toString(), QStringLiteral("UIConfig(windowWidth: NaN, windowHeight: 0.5)"));
}

// Runs the slots under a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(SemanticsTest)
#include "tst_semantics.moc"
