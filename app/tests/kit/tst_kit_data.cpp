/*
 * Checks the helpers that turn kit data into colours, labels, curve keys and display text, using
 * small hand-built values and no engine. The expected results are written out as literals, so a
 * change in rounding, role order, wording or error text shows up here as a failed comparison. Two
 * of the tests are table-driven: a data slot fills the rows and the slot of the same name runs
 * once for each row. The tests share no state, so they can run alone or in any order.
 */
#include "data/color_util.h"
#include "data/effect_color.h"
#include "data/effect_mix.h"
#include "data/fixture.h"
#include "data/fixture_device.h"
#include "data/midi.h"
#include "data/transform.h"
#include "l10n/app_localizations.h"

#include "../waits.h"

#include <array>

using namespace gl;

// Qt Test finds the private slots through the meta-object and pairs a test with its rows purely by
// the _data suffix, so both names must change together.
class TstKitData : public QObject {
    Q_OBJECT
private slots:
    void colourConversions();
    void hexRejectsMalformedText_data();
    void hexRejectsMalformedText();
    void schemeColoursInRoleOrder();
    void labels_data();
    void labels();
    void bindingLabelsAndOptions();
    void curveHelpers();
    void displayTexts();
    void fixturesById();
};

// Runs one orange through both directions, then tries the edges. Masking differs from clamping:
// 0x1FF keeps its low byte FF, but 0x100 becomes 00, where clamping would give FF for both.
void TstKitData::colourConversions() {
    const QColor c = RgbColorConversion::toColor(RgbColor{255, 128, 0});
    QCOMPARE(c.alphaF(), 1.0f);
    QCOMPARE(c.redF(), 1.0f);
    // 128 / 255 is about 0.50196 and has no exact float form, so this channel gets a tolerance,
    // unlike the ends at 0 and 1.
    QVERIFY(qAbs(c.greenF() - 128 / 255.0f) < 1e-4);
    QCOMPARE(c.blueF(), 0.0f);
    QCOMPARE(ColorConversion::toHex(c), QStringLiteral("FF8000"));
    // Channels beyond 8 bits are masked.
    QCOMPARE(ColorConversion::toHex(RgbColorConversion::toColor(RgbColor{0x1FF, 0x100, 0x2A})), QStringLiteral("FF002A"));
    // The preprocessor splits macro arguments at commas inside braces, so the initialiser needs
    // its own parentheses within QVERIFY.
    QVERIFY((RgbColorConversion::fromColor(c)) == ((RgbColor{255, 128, 0})));
    QCOMPARE(ColorConversion::fromHex("000000"), QColor(0, 0, 0, 255));
    QCOMPARE(ColorConversion::fromHex("FFFFFF"), QColor(255, 255, 255, 255));
    QCOMPARE(ColorConversion::fromHex("1a2B3c").name(), QStringLiteral("#1a2b3c"));
    // Half a step rounds away from zero.
    QCOMPARE(colorChannel8(0.5 / 255.0 * 3), 2);
    const EffectColor e = EffectColorConversion::fromColor(QColor(10, 20, 30));
    QVERIFY((std::get<EffectColor_RgbColor>(e).field0) == ((RgbColor{10, 20, 30})));
    // With no roles in the scheme, the colour expected below can come only from the effect colour
    // itself.
    const EffectColorScheme empty(QStringLiteral("s"), QStringLiteral("S"), {});
    QCOMPARE(EffectColorConversion::toColor(e, empty), QColor(10, 20, 30));
}

// The prefix and blank rows are six characters long, so a length check alone would let them
// through, and QString's own base 16 parsing accepts both a 0x prefix and leading blanks. The nine
// digits of the last row also exceed 32 bits.
void TstKitData::hexRejectsMalformedText_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("not hex") << "GG0000";
    QTest::newRow("prefix") << "0xFF00";
    QTest::newRow("blank") << " FF000";
    QTest::newRow("too long") << "123456789";
}

void TstKitData::hexRejectsMalformedText() {
    QFETCH(QString, text);
    QVERIFY_THROWS_EXCEPTION(HexFormatError, ColorConversion::fromHex(text));
}

void TstKitData::schemeColoursInRoleOrder() {
    const auto none = EffectColorSchemeHelper::colors(EffectColorScheme("a", "A", {}));
    // QCOMPARE leaves the function on failure, so the indexing below runs only when there are
    // seven entries.
    QCOMPARE(none.size(), size_t(7));
    // The cast ties list positions to the enum values 0 to 6; reordering the roles breaks this
    // test. A role without an entry comes back as black instead of being left out.
    for (int i = 0; i < 7; ++i) {
        QVERIFY((none[i].first) == (static_cast<ColorRole>(i)));
        QVERIFY((none[i].second) == ((RgbColor{0, 0, 0})));
    }
    // Wash is given before primary on purpose: the result must follow the enum, with primary at 0
    // and wash at 5, and not the order of the entries.
    const auto some = EffectColorSchemeHelper::colors(EffectColorScheme(
        "b", "B",
        EffectColorScheme::Roles::fromEntries({{ColorRole::wash, RgbColor{1, 2, 3}}, {ColorRole::primary, RgbColor{9, 9, 9}}})));
    QVERIFY((some[0]) == (std::make_pair(ColorRole::primary, RgbColor{9, 9, 9})));
    QVERIFY((some[5]) == (std::make_pair(ColorRole::wash, RgbColor{1, 2, 3})));
    QVERIFY((some[6].second) == ((RgbColor{0, 0, 0})));
}

void TstKitData::labels_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("french");
    // The kind and value form the row name, such as "blend 0", so a pair should occur once. The
    // labels are read as UTF-8, so the compiler must also store these literals as UTF-8 or the
    // accented rows fail.
    auto row = [](const char *kind, int value, const char *en, const char *fr) {
        QTest::addRow("%s %d", kind, value) << QString::fromLatin1(kind) << value << QString::fromUtf8(en)
                                            << QString::fromUtf8(fr);
    };
    row("blend", int(Blend::normal), "Normal", "Normal");
    row("blend", int(Blend::add), "Add", "Ajouter");
    row("blend", int(Blend::screen), "Screen", "Superposition");
    row("blend", int(Blend::dodge), "Dodge", "Densité linéaire \u2013");
    row("blend", int(Blend::burn), "Burn", "Densité linéaire +");
    row("blend", int(Blend::lighten), "Lighten", "Éclaircir");
    row("blend", int(Blend::darken), "Darken", "Obscurcir");
    row("target", int(Target::opacity), "Opacity", "Opacité");
    row("target", int(Target::brightness), "Brightness", "Luminosité");
    row("target", int(Target::saturation), "Saturation", "Saturation");
    row("target", int(Target::hue), "Hue", "Teinte");
    row("curve", int(CurveType::lowPass), "Low Pass", "Passe-bas");
    row("curve", int(CurveType::highPass), "High Pass", "Passe-haut");
    row("curve", int(CurveType::bandPass), "Band Pass", "Passe-bande");
    row("curve", int(CurveType::custom), "Custom", "Personnalisé");
    row("role", int(ColorRole::primary), "Primary", "Primaire");
    row("role", int(ColorRole::secondary), "Secondary", "Secondaire");
    row("role", int(ColorRole::tertiary), "Tertiary", "Tertiaire");
    row("role", int(ColorRole::strobe), "Strobe", "Stroboscope");
    row("role", int(ColorRole::spot), "Spot", "Spot");
    row("role", int(ColorRole::wash), "Wash", "Lavage");
    row("role", int(ColorRole::custom), "Custom", "Personnalisée");
    // Bindings are separate types without an enum value, so here the number is an index into the
    // array in labels() and must follow its order.
    row("binding", 0, "Low", "Basses");
    row("binding", 1, "Low Mid", "Médium-graves");
    row("binding", 2, "High Mid", "Médium-aiguës");
    row("binding", 3, "High", "Hautes");
    row("binding", 4, "Downbeat", "Temps fort");
    row("binding", 5, "Beat", "Battement");
}

void TstKitData::labels() {
    QFETCH(QString, kind);
    QFETCH(int, value);
    QFETCH(QString, english);
    QFETCH(QString, french);
    const std::array<Binding, 6> bindings{Binding_EqLow{}, Binding_EqMidLow{}, Binding_EqMidHigh{},
                                          Binding_EqHigh{}, Binding_Downbeat{}, Binding_Beat{}};
    // A kind not listed here falls through to the bindings, so a new group of rows needs its own
    // branch. There at() throws for an index above 5, but a smaller one would quietly pick a
    // binding's label.
    auto label = [&](const AppLocalizations &t) {
        if (kind == "blend") return BlendToString::toLocalizedString(static_cast<Blend>(value), t);
        if (kind == "target") return TargetToString::toLocalizedString(static_cast<Target>(value), t);
        if (kind == "curve") return CurveTypeToString::toLocalizedString(static_cast<CurveType>(value), t);
        if (kind == "role") return ColorRoleLocaliztion::displayName(static_cast<ColorRole>(value), t);
        return BindingToString::toLocalizedString(bindings.at(value), t);
    };
    QCOMPARE(label(AppLocalizations::lookup("en")), english);
    QCOMPARE(label(AppLocalizations::lookup("fr")), french);
}

void TstKitData::bindingLabelsAndOptions() {
    const auto &en = AppLocalizations::lookup("en");
    const auto &fr = AppLocalizations::lookup("fr");
    // The option must not affect the label, so two different options are expected to give the same
    // text.
    for (auto option : {EqBindingOption::instant, EqBindingOption::average5}) {
        QCOMPARE(BindingToString::toLocalizedString(Binding_EqLow{option}, en), QStringLiteral("Low"));
        QCOMPARE(BindingToString::toLocalizedString(Binding_EqLow{option}, fr), QStringLiteral("Basses"));
    }
    QCOMPARE(BindingToString::toLocalizedString(Binding_EqMidHigh{}, fr), QString::fromUtf8("Médium-aiguës"));
    QCOMPARE(BindingToString::toLocalizedString(Binding_Downbeat{}, fr), QStringLiteral("Temps fort"));
    // A try block is used because the message is compared as well as the type. If nothing is
    // thrown, QFAIL records the failure.
    try {
        BindingToString::toLocalizedString(Binding_Highs{}, en);
        QFAIL("highs has no label");
    } catch (const UnknownBindingError &e) {
        QCOMPARE(e.message(), QStringLiteral("Unknown binding: Binding.highs()"));
    }
    QVERIFY_THROWS_EXCEPTION(UnknownBindingError, BindingToString::toLocalizedString(Binding_Lows{}, fr));

    // Only the option is replaced; the kind of binding stays as it was. A binding without an
    // option, like the beat below, must throw and not come back unchanged.
    QVERIFY((TransformBindingUtil::withEqBindingOption(Binding_EqHigh{}, EqBindingOption::average3)) == (Binding(Binding_EqHigh{EqBindingOption::average3})));
    QVERIFY((TransformBindingUtil::withEqBindingOption(Binding_EqLow{EqBindingOption::average1}, EqBindingOption::instant)) == (Binding(Binding_EqLow{EqBindingOption::instant})));
    try {
        TransformBindingUtil::withEqBindingOption(Binding_Beat{}, EqBindingOption::average1);
        QFAIL("beat has no option");
    } catch (const UnsupportedBindingError &e) {
        QCOMPARE(e.message(), QStringLiteral("Binding Binding.beat() does not support EqBindingOption"));
    }
}

void TstKitData::curveHelpers() {
    const Curve curve(ReadOnlyList<Key>{Key{0, 0.2, Interpolation_Linear{}}, Key{1, 0.8, Interpolation_StrokeBezier{0.1, 0.9}}});
    const Curve copy = CurveExtras::deepCopy(curve);
    QVERIFY((copy) == (curve));
    // Equal contents alone would also hold for a shared list, so this checks that the copy has a
    // list of its own.
    QVERIFY(!copy.field0().sameObject(curve.field0()));

    const Key k{0.25, 0.5, Interpolation_Step{0.3}};
    QVERIFY((KeyExtras::copyWith(k)) == (k));
    // An argument that is left out or nullopt keeps the old field: t moves from 0.25 to 0.75 while
    // value stays 0.5.
    const Key moved = KeyExtras::copyWith(k, 0.75, std::nullopt, Interpolation(Interpolation_Cosine{}));
    QCOMPARE(moved.t, 0.75);
    QCOMPARE(moved.value, 0.5);
    QVERIFY(std::holds_alternative<Interpolation_Cosine>(moved.interpolation));
    QCOMPARE(KeyExtras::toOffset(k), QPointF(0.25, 0.5));

    const Key fromSample = SampleConversion::toKey(Sample{0.4, 0.6});
    QVERIFY((fromSample) == ((Key{0.4, 0.6, Interpolation_Bezier{0.6}})));
}

void TstKitData::displayTexts() {
    const SegmentDefinition s(QStringLiteral("Front"), 0, 10);
    // Start 0 is shown as 1 while the end stays 10, so the text counts from one.
    QCOMPARE(SegmentExtra::displayStart(s), QStringLiteral("1"));
    QCOMPARE(SegmentExtra::displayEnd(s), QStringLiteral("10"));
    QCOMPARE(SegmentExtra::displayRange(s), QStringLiteral("1-10"));
    const MidiPortId port(QStringLiteral("Pad"), MidiPortUniqueId_Number{3});
    // MIDI channels run from 0 to 15 in the data and are shown as 1 to 16; both ends are checked.
    QCOMPARE(MidiEventDisplay::channelString(MidiEvent(port, 0, 60)), QStringLiteral("1"));
    QCOMPARE(MidiEventDisplay::channelString(MidiEvent(port, 15, 60)), QStringLiteral("16"));
}

void TstKitData::fixturesById() {
    QVERIFY(FixtureExtra::byId({}).empty());
    // Two fixtures share the id "a". The later one wins, so three fixtures give two keys and "a"
    // leads to "Second A".
    const auto map = FixtureExtra::byId({Fixture("a", "First A", 1, 1, {}), Fixture("b", "B", 2, 2, {}),
                                         Fixture("a", "Second A", 3, 3, {})});
    QCOMPARE(map.size(), size_t(2));
    QVERIFY((map.keys() == std::vector<QString>{"a", "b"}));
    QCOMPARE(map.find("a")->name(), QStringLiteral("Second A"));
}

// This main creates a QCoreApplication, so the test needs no display. The moc include after it is
// required because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TstKitData)
#include "tst_kit_data.moc"
