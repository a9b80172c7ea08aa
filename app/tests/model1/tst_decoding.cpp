// Decoding of the scene, effect, mix, transform and colour records from crafted
// reply trees: the shapes that must decode, and the malformed ones that must fail
// with the texts the callers show.
#include "engine/api/effect.h"
#include "engine/api/effect_color.h"
#include "engine/api/effect_mix.h"
#include "engine/api/effect_parameter.h"
#include "engine/api/fixture_preview.h"
#include "engine/api/fixture_state.h"
#include "engine/api/scene.h"
#include "engine/api/transform.h"
#include "engine/engine_errors.h"
#include "reply_builders.h"

#include "../waits.h"

#include <functional>

// Runs the decoders on hand-built trees and checks the fields they fill, the exceptions they throw
// and the text forms of the results. Each slot builds its own trees and shares no data with the
// others. Two slots are tables of lambdas: one loops over malformed replies and compares the error
// text, the other is fed row by row by Qt Test and compares printed unions. The last slot relies
// on the bridge staying unstarted for the whole process, so no slot may start it.
Q_DECLARE_METATYPE(std::function<QString()>)

using namespace gl;
using namespace gl::test;

// Qt Test runs the private slots in the order of their declaration. The slot ending in _data is
// not a test itself: it fills the rows for the slot of the same name without that ending, so the
// two names must change together.
class DecodingTest : public QObject {
    Q_OBJECT

private slots:
    void malformedRepliesFailWithTheirTexts();
    void sceneDecodesMapsInReplyOrder();
    void effectDecodesEveryParameterCase();
    void effectErrorCases();
    void transformRecordsAndUnions();
    void mixLayerAndItem();
    void colourRecords();
    void frames();
    void everyUnionCase_data();
    void everyUnionCase();
    void callsBeforeStartRaiseAtOnce();
};

namespace {

// Sets how strictly the text of a failure is compared. Exact wants the whole message, TypeError
// only the phrase "is not a subtype of" somewhere in it, and RangeError only that word at its
// start, so the types and values named in the rest of those messages are left unchecked.
enum class Expect { Exact, TypeError, RangeError };

// One malformed reply. The label in what is the only thing that tells a failing row from the
// others, and message is read only for Exact, which is why the other rows leave it empty.
struct FailureCase {
    const char *what;
    // The decoded value is thrown away, as only the exception counts.
    std::function<void()> decode;
    Expect kind;
    QString message; // for Exact
};

} // namespace

// The rows show the rules the decoders share. A record wants its exact list length, so one element
// too many fails like one too few. A union with an unknown tag fails with "unreachable", but one
// whose list is too short for its case gives a RangeError, as does an enum index past the end.
// Numbers are not converted: an integer in place of a double is a type error, and so is a double
// in place of an integer.
void DecodingTest::malformedRepliesFailWithTheirTexts() {
    // A valid scheme as the fifth element leaves a scene row with just the one defect it is named
    // for. Its empty role list decodes.
    const ReplyValue goodScheme = scheme(QStringLiteral("s"), {});
    const ReplyValue goodMix = mixReply(QStringLiteral("m"), {});
    // The lambdas hold goodScheme by reference, so the table has to be run before this function
    // returns, as the loop below does.
    const std::vector<FailureCase> cases = {
        {"scene of 4", [&] { Scene::decode(L({I(1), T("a"), L({}), L({})})); }, Expect::Exact,
         "unexpected arr length: expect 5 but see 4"},
        {"scene fixture pair of 3",
         [&] { Scene::decode(L({I(1), T("a"), L({L({T("f"), fixtureStateReply(N(), 1.0, true), I(0)})}), L({}), goodScheme})); },
         Expect::Exact, "Expected 2 elements, got 3"},
        {"scene id as text", [&] { Scene::decode(L({T("1"), T("a"), L({}), L({}), goodScheme})); }, Expect::TypeError, {}},
        {"fixture state brightness as integer", [&] { FixtureState::decode(L({N(), I(1), B(true)})); }, Expect::TypeError, {}},
        {"fixture state isOn as integer", [&] { FixtureState::decode(L({N(), D(1), I(1)})); }, Expect::TypeError, {}},
        {"fixture state of 2", [&] { FixtureState::decode(L({N(), D(1)})); }, Expect::Exact,
         "unexpected arr length: expect 3 but see 2"},
        {"scene item of 3", [&] { SceneItem::decode(L({I(1), T("a"), T("b")})); }, Expect::Exact,
         "unexpected arr length: expect 2 but see 3"},
        {"mix of 4", [&] { EffectMix::decode(L({T("m"), T("n"), L({}), N()})); }, Expect::Exact,
         "unexpected arr length: expect 5 but see 4"},
        {"mix scene id as text", [&] { EffectMix::decode(L({T("m"), T("n"), L({}), T("1"), N()})); }, Expect::TypeError, {}},
        {"layer of 3", [&] { Layer::decode(L({T("l"), N(), L({})})); }, Expect::Exact,
         "unexpected arr length: expect 4 but see 3"},
        {"layer blend 7", [&] { Layer::decode(L({T("l"), N(), L({}), I(7)})); }, Expect::RangeError, {}},
        {"mix item of 3", [&] { EffectMixItem::decode(L({T("i"), T("n"), I(0)})); }, Expect::Exact,
         "unexpected arr length: expect 4 but see 3"},
        {"effect of 7", [&] { Effect::decode(L({T("e"), N(), T("n"), I(0), T("s"), L({}), N()})); }, Expect::Exact,
         "unexpected arr length: expect 6 but see 7"},
        {"effect runtime 2", [&] { Effect::decode(L({T("e"), N(), T("n"), I(2), T("s"), L({})})); }, Expect::RangeError, {}},
        {"effect embeddedFrom as integer", [&] { Effect::decode(L({T("e"), I(3), T("n"), I(0), T("s"), L({})})); },
         Expect::TypeError, {}},
        {"effect item of 4", [&] { EffectItem::decode(L({T("i"), T("n"), B(false), I(0)})); }, Expect::Exact,
         "unexpected arr length: expect 5 but see 4"},
        {"parameter tag 5", [&] { decodeEffectParameter(L({I(5), T("p")})); }, Expect::Exact, "unreachable"},
        {"float parameter with integers", [&] { decodeEffectParameter(L({I(2), T("p"), I(1), I(0), I(2)})); },
         Expect::TypeError, {}},
        {"integer parameter too short", [&] { decodeEffectParameter(L({I(3), T("p"), I(1)})); }, Expect::RangeError, {}},
        {"effect error tag 5", [&] { decodeEffectErrorCase(L({I(5), T("e")})); }, Expect::Exact, "unreachable"},
        {"compile error lines as a plain list", [&] { decodeEffectErrorCase(L({I(0), T("e"), T("m"), L({I(1)})})); },
         Expect::TypeError, {}},
        {"transform of 5", [&] { LayerTransform::decode(L({L({L({})}), L({I(0)}), L({I(0)}), I(0), I(0)})); }, Expect::Exact,
         "unexpected arr length: expect 4 but see 5"},
        {"transform target 4", [&] { LayerTransform::decode(L({L({L({})}), L({I(0)}), L({I(0)}), I(4)})); },
         Expect::RangeError, {}},
        {"curve of 2", [&] { Curve::decode(L({L({}), L({})})); }, Expect::Exact, "unexpected arr length: expect 1 but see 2"},
        {"key of 2", [&] { Key::decode(L({D(0), D(1)})); }, Expect::Exact, "unexpected arr length: expect 3 but see 2"},
        {"key t as integer", [&] { Key::decode(L({I(0), D(1), L({I(1)})})); }, Expect::TypeError, {}},
        {"sample of 3", [&] { Sample::decode(L({D(0), D(1), D(2)})); }, Expect::Exact,
         "unexpected arr length: expect 2 but see 3"},
        {"binding tag 10", [&] { decodeBinding(L({I(10)})); }, Expect::Exact, "unreachable"},
        {"binding option 6", [&] { decodeBinding(L({I(2), I(6)})); }, Expect::RangeError, {}},
        {"interpolation tag 6", [&] { decodeInterpolation(L({I(6)})); }, Expect::Exact, "unreachable"},
        {"step with an integer", [&] { decodeInterpolation(L({I(0), I(1)})); }, Expect::TypeError, {}},
        {"curve parameters tag 4", [&] { decodeCurveParameters(L({I(4)})); }, Expect::Exact, "unreachable"},
        {"low pass too short", [&] { decodeCurveParameters(L({I(1), D(0), D(0)})); }, Expect::RangeError, {}},
        {"curve type 4", [&] { decodeCurveType(I(4)); }, Expect::RangeError, {}},
        {"effect colour tag 2", [&] { decodeEffectColor(L({I(2), rgb(1, 2, 3)})); }, Expect::Exact, "unreachable"},
        {"rgb of 2", [&] { RgbColor::decode(L({I(1), I(2)})); }, Expect::Exact, "unexpected arr length: expect 3 but see 2"},
        {"rgb channel as double", [&] { RgbColor::decode(L({I(1), D(2), I(3)})); }, Expect::TypeError, {}},
        {"scheme role 7", [&] { EffectColorScheme::decode(scheme(QStringLiteral("s"), {L({I(7), rgb(0, 0, 0)})})); },
         Expect::RangeError, {}},
        {"scheme role pair of 3",
         [&] { EffectColorScheme::decode(scheme(QStringLiteral("s"), {L({I(0), rgb(0, 0, 0), I(1)})})); }, Expect::Exact,
         "Expected 2 elements, got 3"},
        {"scheme of 2", [&] { EffectColorScheme::decode(L({T("s"), T("n")})); }, Expect::Exact,
         "unexpected arr length: expect 3 but see 2"},
        {"reference of 3", [&] { ColorReference::decode(L({I(0), N(), N()})); }, Expect::Exact,
         "unexpected arr length: expect 2 but see 3"},
        {"modifier value as text", [&] { ColorModifier::decode(L({N(), T("0.5"), N()})); }, Expect::TypeError, {}},
        {"frame of 2", [&] { LightData::decode(L({L({}), L({})})); }, Expect::Exact, "unexpected arr length: expect 1 but see 2"},
        {"frame colour of 2", [&] { LightData::decode(L({L({L({I(1), I(2)})})})); }, Expect::Exact,
         "unexpected arr length: expect 3 but see 2"},
        {"mix inside a scene of 4",
         [&] {
             // The scene has its five elements here, and the four belong to the mix stored under
             // fixture f. The inner record's text comes out unchanged, with nothing added to say
             // where in the tree it failed.
             Scene::decode(L({I(1), T("a"), L({}), L({L({T("f"), L({T("m"), T("n"), L({}), N()})})}), goodScheme}));
         },
         Expect::Exact, "unexpected arr length: expect 5 but see 4"},
    };

    for (const auto &c : cases) {
        QString got;
        // Kept apart from got, so that a decoder which returns normally fails the row as "did not
        // throw" and not through a comparison with an empty text.
        bool threw = false;
        // Only EngineDecodeError counts as the expected failure. An exception of another type is
        // not caught here and leaves the slot, so it cannot pass for a decode error.
        try {
            c.decode();
        } catch (const EngineDecodeError &e) {
            threw = true;
            got = e.message();
        }
        // A failed QVERIFY2 returns from the slot, so the first bad row ends the loop and the rows
        // after it are not run.
        QVERIFY2(threw, c.what);
        switch (c.kind) {
        // Both placeholders are filled in one pass, so a percent sign in the received text is not
        // taken for a placeholder.
        case Expect::Exact: QVERIFY2(got == c.message, qPrintable(QStringLiteral("%1: %2").arg(c.what, got))); break;
        case Expect::TypeError:
            QVERIFY2(got.contains(QStringLiteral("is not a subtype of")), qPrintable(QStringLiteral("%1: %2").arg(c.what, got)));
            break;
        case Expect::RangeError:
            QVERIFY2(got.startsWith(QStringLiteral("RangeError")), qPrintable(QStringLiteral("%1: %2").arg(c.what, got)));
            break;
        }
    }
}

// The fixtures arrive as pairs with the keys f2, f1, f2. These are neither sorted nor unique, so
// the test can tell reply order from sorted order, and a replaced value from a kept one.
void DecodingTest::sceneDecodesMapsInReplyOrder() {
    const ReplyValue reply = L({I(42), T(QStringLiteral("Scène")),
                                L({L({T("f2"), fixtureStateReply(T("m1"), 0.5, true)}),
                                   L({T("f1"), fixtureStateReply(N(), 1.0, false)}),
                                   L({T("f2"), fixtureStateReply(N(), 0.25, false)})}),
                                L({L({T("f2"), mixReply(QStringLiteral("m1"), {})})}),
                                scheme(QStringLiteral("s1"), {L({I(3), rgb(1, 2, 3)})})});
    const Scene s = Scene::decode(reply);
    QCOMPARE(s.id(), 42);
    QCOMPARE(s.name(), QStringLiteral("Scène"));
    // A repeated key keeps its first position and takes the last value.
    QCOMPARE(s.fixtures().keys(), (std::vector<QString>{"f2", "f1"}));
    // The second f2 pair replaces the whole state and is not merged into it: the mix id m1 of the
    // first pair is gone, and 0.25 and false stand where 0.5 and true were.
    QCOMPARE(*s.fixtures().find("f2"), FixtureState(std::nullopt, 0.25, false));
    QCOMPARE(*s.fixtures().find("f1"), FixtureState(std::nullopt, 1.0, false));
    QCOMPARE(s.effectMixes().size(), size_t(1));
    QCOMPARE(s.effectMixes().find("f2")->id(), QStringLiteral("m1"));
    QCOMPARE(s.colorScheme().id(), QStringLiteral("s1"));
    // Role index 3 is strobe, and b is the third channel of rgb(1, 2, 3).
    QCOMPARE(s.colorScheme().roles().find(ColorRole::strobe)->b, 3);

    // The length rule applies to the scene's own list of five. An empty name and empty maps inside
    // it are valid.
    const Scene empty = Scene::decode(L({I(1), T(""), L({}), L({}), scheme(QStringLiteral("s"), {})}));
    QVERIFY(empty.fixtures().empty());
    QVERIFY(empty.effectMixes().empty());

    QCOMPARE(FixtureState::decode(fixtureStateReply(T("m"), 0.1, true)).effectMixId(), std::optional<QString>("m"));
    // An absent id gives an empty optional, not an empty text.
    QCOMPARE(FixtureState::decode(fixtureStateReply(N(), 0.1, true)).effectMixId(), std::nullopt);

    // The negative id shows that the decoder sets no lower bound of zero.
    const SceneItem item = SceneItem::decode(L({I(-3), T("x")}));
    QCOMPARE(item.id, -3);
    QCOMPARE(item.name, QStringLiteral("x"));
}

// One reply carries the five parameter cases with tags 0 to 4 in order, so an index into
// parameters() equals the tag. Each std::get below also checks the case, since it throws when the
// variant holds another alternative.
void DecodingTest::effectDecodesEveryParameterCase() {
    const ReplyValue reply =
        L({T("e1"), N(), T("Wave"), I(1), T("src"),
           L({L({I(0), T("tint"), L({I(1), L({I(2), L({D(0.5), N(), D(-120.0)})})})}),
              L({I(1), T("palette"), L({L({I(0), rgb(1, 2, 3)}), L({I(0), rgb(4, 5, 6)})})}),
              L({I(2), T("speed"), D(0.5), D(0.0), D(2.0)}), L({I(3), T("count"), I(3), I(-1), I(10)}),
              L({I(4), T("mirror"), B(true), I(99)})})});
    const Effect e = Effect::decode(reply);
    QCOMPARE(e.id(), QStringLiteral("e1"));
    QCOMPARE(e.embeddedFrom(), std::nullopt);
    QVERIFY(e.runtime() == EffectRuntime::javascript);
    QCOMPARE(e.parameters().size(), size_t(5));

    // The tint value is a colour union with tag 1, a reference. Inside it, role 2 is tertiary, and
    // the modifier list reads brightness 0.5, no saturation, hue -120.
    const auto &color = std::get<EffectParameter_Color>(e.parameters()[0]);
    const auto &ref = std::get<EffectColor_ColorReference>(color.value).field0;
    QVERIFY(ref.role() == ColorRole::tertiary);
    QCOMPARE(ref.modifier()->brightness, std::optional<double>(0.5));
    // A modifier field can be absent while its neighbours are set, and absence stays distinct from
    // 0.0.
    QCOMPARE(ref.modifier()->saturation, std::nullopt);
    QCOMPARE(ref.modifier()->hue, std::optional<double>(-120.0));

    const auto &palette = std::get<EffectParameter_Palette>(e.parameters()[1]);
    QCOMPARE(palette.colors.size(), size_t(2));
    QCOMPARE(std::get<EffectColor_RgbColor>(palette.colors[1]).field0, (RgbColor{4, 5, 6}));

    QCOMPARE(std::get<EffectParameter_Float>(e.parameters()[2]).max, 2.0);
    const auto &count = std::get<EffectParameter_Integer>(e.parameters()[3]);
    // After the tag and the name come value, min and max, here 3, -1 and 10. The three differ, so
    // reading the wrong position would show.
    QCOMPARE(count.min, -1);
    // A longer list than the case needs decodes; the extra element is ignored.
    QCOMPARE(std::get<EffectParameter_Boolean>(e.parameters()[4]).value, true);

    const Effect embedded = Effect::decode(L({T("e2"), T("e1"), T("n"), I(0), T(""), L({})}));
    QCOMPARE(embedded.embeddedFrom(), std::optional<QString>("e1"));
    QVERIFY(embedded.parameters().empty());

    // Times travel as integer microseconds since the epoch. The final 456 would be lost in
    // milliseconds, which is why the raw count is compared, and -1 shows that a moment before the
    // epoch decodes too.
    const EffectItem item = EffectItem::decode(L({T("i"), T("n"), B(true), I(1700000000123456), I(-1)}));
    QCOMPARE(item.flag, true);
    QCOMPARE(item.firstTime.microsecondsSinceEpoch, 1700000000123456);
    // The conversion gives UTC, so the result does not depend on the time zone of the machine.
    QCOMPARE(item.firstTime.toDateTime().timeSpec(), Qt::UTC);
    QCOMPARE(item.secondTime.microsecondsSinceEpoch, -1);
}

// An error list starts with its tag and the effect id, followed by what the case carries.
// decodeEffectErrorCase gives the bare union, while EffectError::decode gives an exception object
// that holds the union in value().
void DecodingTest::effectErrorCases() {
    const EffectError compile = EffectError::decode(L({I(0), T("fx"), T("bad token"), Int32s({3, 7})}));
    const auto &c = std::get<EffectError_CompileError>(compile.value());
    QCOMPARE(c.lineNumbers.vector(), (std::vector<int32_t>{3, 7}));
    QCOMPARE(compile.effectId(), QStringLiteral("fx"));
    QCOMPARE(compile.toString(), QStringLiteral("EffectError.compileError(effectId: fx, message: bad token, lineNumbers: [3, 7])"));

    // An empty typed array is a valid value and gives an empty list of lines.
    const EffectError noLines = EffectError::decode(L({I(0), T("fx"), T("m"), Int32s({})}));
    QVERIFY(std::get<EffectError_CompileError>(noLines.value()).lineNumbers.empty());

    QVERIFY(std::holds_alternative<EffectError_RuntimeError>(decodeEffectErrorCase(L({I(1), T("a"), T("b"), Int32s({1})}))));
    QCOMPARE(std::get<EffectError_InternalError>(decodeEffectErrorCase(L({I(2), T("a"), T("oops")}))).message,
             QStringLiteral("oops"));
    QVERIFY(std::holds_alternative<EffectError_RuntimeExceeded>(decodeEffectErrorCase(L({I(3), T("a")}))));
    QCOMPARE(toString(decodeEffectErrorCase(L({I(4), T("a")}))), QStringLiteral("EffectError.effectParked(effectId: a)"));

    // The error decoder gives an error of the bridge's family.
    const std::exception_ptr error = effectErrorDecoder()(L({I(3), T("fx")}));
    // rethrow_exception does not return, so the checks in the handler cannot be skipped without
    // notice. If the error were outside the EngineBridgeError family, it would leave the slot
    // uncaught.
    try {
        std::rethrow_exception(error);
    } catch (const EngineBridgeError &e) {
        QCOMPARE(e.toString(), QStringLiteral("EffectError.runtimeExceeded(effectId: fx)"));
        // The handler catches by reference, which keeps the dynamic type. Caught by value, the
        // object would be cut down to its base and this cast would fail.
        QVERIFY(dynamic_cast<const EffectError *>(&e));
    }
}

void DecodingTest::transformRecordsAndUnions() {
    const LayerTransform t = LayerTransform::decode(transformReply());
    QCOMPARE(t.curve().field0().size(), size_t(2));
    QVERIFY(std::holds_alternative<Interpolation_Linear>(t.curve().field0()[0].interpolation));
    // The second key carries [4, 0.75], which is bezier with its one field. The first key's [1] is
    // linear and carries none.
    QCOMPARE(std::get<Interpolation_Bezier>(t.curve().field0()[1].interpolation).field0, 0.75);
    // The list is [1, 0.5, 0.1, 0.0, 1.0]: the tag, then frequency, width, min and max.
    QCOMPARE(std::get<CurveParameters_LowPass>(t.curveParameters()).width, 0.1);
    // The list [5, 2] means eqLow with option 2, average2.
    QVERIFY(std::get<Binding_EqLow>(t.binding()).field0 == EqBindingOption::average2);
    QVERIFY(t.target() == Target::hue);

    // [3, 5] is eqMidHigh with average5; a longer union list decodes.
    QVERIFY(decodeBinding(L({I(3), I(5)})) == Binding(Binding_EqMidHigh{EqBindingOption::average5}));
    QVERIFY(decodeBinding(L({I(9), I(1), I(2)})) == Binding(Binding_Lows{}));
    // The type index of custom is 3, its parameters tag 0.
    QVERIFY(decodeCurveType(I(3)) == CurveType::custom);
    QVERIFY(std::holds_alternative<CurveParameters_Custom>(decodeCurveParameters(L({I(0)}))));
    // Six different values make a swapped pair visible. After tag 3 come frequencyA, widthA,
    // frequencyB, widthB, min and max, so widthB is the fourth value, 0.4, and max the sixth, 0.6.
    const auto band = std::get<CurveParameters_BandPass>(decodeCurveParameters(
        L({I(3), D(0.1), D(0.2), D(0.3), D(0.4), D(0.5), D(0.6)})));
    QCOMPARE(band.widthB, 0.4);
    QCOMPARE(band.max, 0.6);
    const auto stroke = std::get<Interpolation_StrokeBezier>(decodeInterpolation(L({I(5), D(0.25), D(0.5)})));
    QCOMPARE(stroke.field1, 0.5);
    QCOMPARE(std::get<Interpolation_Step>(decodeInterpolation(L({I(0), D(0.3)}))).field0, 0.3);

    const Sample s = Sample::decode(L({D(0.5), D(0.25)}));
    QCOMPARE(s.value, 0.25);
}

void DecodingTest::mixLayerAndItem() {
    const EffectMix mix = EffectMix::decode(L({T("m"), T("Mix"),
                                               L({layerReply("Layer 1", effectReply("e", {})), layerReply("Layer 2", N())}),
                                               I(0), T("fix")}));
    QCOMPARE(mix.layers().size(), size_t(2));
    QCOMPARE(mix.layers()[0].effect()->id(), QStringLiteral("e"));
    QCOMPARE(mix.layers()[1].effect(), std::nullopt);
    // layerReply sends blend 6, the last index accepted, as 7 is a RangeError in the malformed
    // table.
    QVERIFY(mix.layers()[1].blend() == Blend::darken);
    // Scene id 0 is a present value. Code that tests the number and not the optional would take it
    // for absent.
    QCOMPARE(mix.sceneId(), std::optional<int64_t>(0));
    QCOMPARE(mix.fixtureId(), std::optional<QString>("fix"));

    const EffectMix bare = EffectMix::decode(mixReply(QStringLiteral("b"), {}));
    QVERIFY(bare.layers().empty());
    QCOMPARE(bare.sceneId(), std::nullopt);
    QCOMPARE(bare.fixtureId(), std::nullopt);

    // The fourth element fills secondTime. The 1 in third place would turn up here if the two were
    // swapped.
    const EffectMixItem item = EffectMixItem::decode(L({T("i"), T("n"), I(1), I(1700000000000001)}));
    QCOMPARE(item.secondTime.microsecondsSinceEpoch, 1700000000000001);
}

void DecodingTest::colourRecords() {
    // The extra 9 is ignored, because a union only needs its list to be long enough for the case,
    // whereas a record counts its elements exactly.
    QVERIFY(decodeEffectColor(L({I(0), rgb(1, 2, 3), I(9)})) == EffectColor(EffectColor_RgbColor{{1, 2, 3}}));
    // Channels are kept as received.
    QCOMPARE(RgbColor::decode(rgb(300, -1, 0)), (RgbColor{300, -1, 0}));

    // Roles 2, 0, 2 follow the same rule as the fixture map: tertiary stays first, and its colour
    // is that of the last pair, 3, 3, 3.
    const EffectColorScheme s = EffectColorScheme::decode(
        scheme(QStringLiteral("s"), {L({I(2), rgb(1, 1, 1)}), L({I(0), rgb(2, 2, 2)}), L({I(2), rgb(3, 3, 3)})}));
    QVERIFY(s.roles().keys() == (std::vector<ColorRole>{ColorRole::tertiary, ColorRole::primary}));
    QCOMPARE(*s.roles().find(ColorRole::tertiary), (RgbColor{3, 3, 3}));

    // Role 6 is the last index accepted, as 7 fails in the malformed table.
    const ColorReference ref = ColorReference::decode(L({I(6), N()}));
    QVERIFY(ref.role() == ColorRole::custom);
    QCOMPARE(ref.modifier(), std::nullopt);
    // A modifier of three absent values is still a modifier.
    QVERIFY(ColorReference::decode(L({I(0), L({N(), N(), N()})})).modifier().has_value());
}

// A frame is a record with a single element, and that element is the list of colours. This
// explains the extra level of nesting: two colours arrive as [[[1, 2, 3], [4, 5, 6]]].
void DecodingTest::frames() {
    const LightData frame = LightData::decode(L({L({rgb(1, 2, 3), rgb(4, 5, 6)})}));
    QCOMPARE(frame.colors->size(), size_t(2));
    QCOMPARE((*frame.colors)[1], (RgbColor{4, 5, 6}));
    // Without colours, the result still points to a list, which is empty, and is not a null
    // pointer.
    QVERIFY(LightData::decode(L({L({})})).colors->empty());
}

// Every case of every union of these modules from its reply list, read back through
// its text form.
void DecodingTest::everyUnionCase_data() {
    // The column names must match the QFETCH names in everyUnionCase, and each row must stream its
    // values in this order. The metatype declaration at the top is what allows a function as
    // column type.
    QTest::addColumn<std::function<QString()>>("decode");
    QTest::addColumn<QString>("text");
    // The name becomes the row's tag in the test output and can be used to run that row alone.
    const auto row = [](const char *name, std::function<QString()> decode, const char *text) {
        QTest::newRow(name) << decode << QString::fromUtf8(text);
    };
    // This helper and the ones below copy the reply into the lambda they return. The parameter v
    // is gone by the time Qt Test runs the row, so a capture by reference would dangle. Decoding
    // waits until then too, so a failure belongs to its own row and does not stop the table from
    // being built.
    const auto interpolation = [](ReplyValue v) { return [v] { return toString(decodeInterpolation(v)); }; };
    const auto shape = [](ReplyValue v) { return [v] { return toString(decodeCurveParameters(v)); }; };
    const auto binding = [](ReplyValue v) { return [v] { return toString(decodeBinding(v)); }; };
    const auto colour = [](ReplyValue v) { return [v] { return toString(decodeEffectColor(v)); }; };
    const auto parameter = [](ReplyValue v) { return [v] { return toString(decodeEffectParameter(v)); }; };
    const auto error = [](ReplyValue v) { return [v] { return EffectError::decode(v).toString(); }; };

    row("step", interpolation(L({I(0), D(0.5)})), "Interpolation.step(field0: 0.5)");
    row("linear", interpolation(L({I(1)})), "Interpolation.linear()");
    row("cosine", interpolation(L({I(2)})), "Interpolation.cosine()");
    row("catmullRom", interpolation(L({I(3)})), "Interpolation.catmullRom()");
    // A whole double is printed with its decimal part, so -1 becomes -1.0.
    row("bezier", interpolation(L({I(4), D(-1)})), "Interpolation.bezier(field0: -1.0)");
    // A very small value is printed with an unpadded exponent, 1e-7 and not 1e-07.
    row("strokeBezier", interpolation(L({I(5), D(0.25), D(1e-7)})), "Interpolation.strokeBezier(field0: 0.25, field1: 1e-7)");

    row("custom", shape(L({I(0)})), "CurveParameters.custom()");
    row("lowPass", shape(L({I(1), D(1), D(2), D(3), D(4)})),
        "CurveParameters.lowPass(frequency: 1.0, width: 2.0, min: 3.0, max: 4.0)");
    row("highPass", shape(L({I(2), D(0.5), D(0.25), D(0), D(1)})),
        "CurveParameters.highPass(frequency: 0.5, width: 0.25, min: 0.0, max: 1.0)");
    row("bandPass", shape(L({I(3), D(1), D(2), D(3), D(4), D(5), D(6)})),
        "CurveParameters.bandPass(frequencyA: 1.0, widthA: 2.0, frequencyB: 3.0, widthB: 4.0, min: 5.0, max: 6.0)");

    row("beat", binding(L({I(0)})), "Binding.beat()");
    row("downbeat", binding(L({I(1)})), "Binding.downbeat()");
    // Tags 2 to 5 carry an option index as a second element, while the other binding tags stand
    // alone. Here [2, 0] is eqHigh with option 0, instant.
    row("eqHigh", binding(L({I(2), I(0)})), "Binding.eqHigh(field0: EqBindingOption.instant)");
    row("eqMidHigh", binding(L({I(3), I(5)})), "Binding.eqMidHigh(field0: EqBindingOption.average5)");
    row("eqMidLow", binding(L({I(4), I(3)})), "Binding.eqMidLow(field0: EqBindingOption.average3)");
    row("eqLow", binding(L({I(5), I(1)})), "Binding.eqLow(field0: EqBindingOption.average1)");
    row("highs", binding(L({I(6)})), "Binding.highs()");
    row("midHighs", binding(L({I(7)})), "Binding.midHighs()");
    row("midLows", binding(L({I(8)})), "Binding.midLows()");
    row("lows", binding(L({I(9)})), "Binding.lows()");

    // An RgbColor inside a union prints only its type name, so a wrong channel would not show in
    // this text. The channels are compared in colourRecords.
    row("rgbColor", colour(L({I(0), rgb(1, 2, 3)})), "EffectColor.rgbColor(field0: Instance of 'RgbColor')");
    row("colorReference", colour(L({I(1), L({I(4), L({D(0.5), N(), D(-90)})})})),
        "EffectColor.colorReference(field0: ColorReference(role: ColorRole.spot, modifier: Instance of 'ColorModifier'))");

    // The reference [0, N()] has role primary and no modifier, and the absent modifier is printed
    // as null.
    row("color", parameter(L({I(0), T("c"), L({I(1), L({I(0), N()})})})),
        "EffectParameter.color(name: c, value: EffectColor.colorReference(field0: ColorReference(role: "
        "ColorRole.primary, modifier: null)))");
    row("palette", parameter(L({I(1), T("p"), L({L({I(0), rgb(0, 0, 0)})})})),
        "EffectParameter.palette(name: p, colors: [EffectColor.rgbColor(field0: Instance of 'RgbColor')])");
    row("float", parameter(L({I(2), T("f"), D(0.5), D(0), D(1)})), "EffectParameter.float(name: f, value: 0.5, min: 0.0, max: 1.0)");
    row("integer", parameter(L({I(3), T("i"), I(-1), I(-5), I(10)})), "EffectParameter.integer(name: i, value: -1, min: -5, max: 10)");
    // The extra 99 leaves no trace in the text.
    row("boolean", parameter(L({I(4), T("b"), B(true), I(99)})), "EffectParameter.boolean(name: b, value: true)");

    // The message is printed as it came, without quotes or escapes, even with a brace in it.
    row("compileError", error(L({I(0), T("e"), T("unexpected {"), Int32s({3, 4})})),
        "EffectError.compileError(effectId: e, message: unexpected {, lineNumbers: [3, 4])");
    row("runtimeError", error(L({I(1), T("e"), T("boom"), Int32s({})})),
        "EffectError.runtimeError(effectId: e, message: boom, lineNumbers: [])");
    row("internalError", error(L({I(2), T("e"), T("oops")})), "EffectError.internalError(effectId: e, message: oops)");
    row("runtimeExceeded", error(L({I(3), T("e")})), "EffectError.runtimeExceeded(effectId: e)");
    row("effectParked", error(L({I(4), T("e")})), "EffectError.effectParked(effectId: e)");
}

// Runs once for each row of everyUnionCase_data. The row's decoder is called only here, and the
// text covers both the chosen case and the order of its fields.
void DecodingTest::everyUnionCase() {
    QFETCH(std::function<QString()>, decode);
    QFETCH(QString, text);
    QCOMPARE(decode(), text);
}

// This process never starts the bridge.
void DecodingTest::callsBeforeStartRaiseAtOnce() {
    // The macro needs the exception to leave the expression itself. A call that returned normally
    // and reported the error later through its result would fail this check.
    QVERIFY_THROWS_EXCEPTION(EngineStateError, Scene::read(1));
    QVERIFY_THROWS_EXCEPTION(EngineStateError, Effect::create());
    QVERIFY_THROWS_EXCEPTION(EngineStateError, EffectColorScheme::readAll());
    QVERIFY_THROWS_EXCEPTION(EngineStateError, Curve().interpolate());
    QVERIFY_THROWS_EXCEPTION(EngineStateError, FixturePreview::create(1));
    // A handle cannot be decoded before the bridge has started either.
    QVERIFY_THROWS_EXCEPTION(EngineStateError, FixturePreviewImpl::decode(L({I(1), I(8)})));
}

// Creates a main function with a QCoreApplication, so the test needs no display. The moc output is
// included below because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(DecodingTest)
#include "tst_decoding.moc"
