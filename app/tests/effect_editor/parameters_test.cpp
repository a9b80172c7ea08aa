// The parameter widgets in a real window against the real engine library (colours are
// resolved by the engine): number forms and bounds of the numeric editor, the integer
// slider, the palette's limit, reordering, the closest swatch of the reference panel,
// the colour editor's reports and the add-parameter dialog.
#include "effect_editor_test_support.h"
#include "core/async.h"
#include "engine/api/initialize.h"
#include "engine/engine_lib.h"
#include "l10n/app_localizations.h"
#include "pages/effect_editor/effect_parameters_section.h"
#include "pages/effect_editor/add_parameter_dialog.h"
#include "widgets/app_dropdown.h"
#include "widgets/effect_color_editor.h"
#include "widgets/effect_parameter_editors.h"
#include "widgets/tool_panel.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <array>
#include <limits>

using namespace gl;
using gl::test::choose;
using gl::test::HostWindow;
using gl::test::showActive;

// Table cells without comparison operators (QMetaType would need them of std::optional).
struct MaybeParameter {
    // Empty in a row that expects the editor to report nothing.
    std::optional<EffectParameter> value;
};
// Empty for a reference that uses its role's colour unchanged.
struct MaybeModifier {
    std::optional<ColorModifier> value;
};
// These declarations let addColumn and QFETCH carry the types through QVariant. They specialise a
// template of Qt, so they stand at global scope, after the structs are complete.
Q_DECLARE_METATYPE(MaybeParameter)
Q_DECLARE_METATYPE(MaybeModifier)
Q_DECLARE_METATYPE(RgbColor)

namespace {

// The 32-bit limits are held in 64 bits, so that a sum such as kMax32 - 1, or a step beyond a
// limit, can be written without overflow.
constexpr int64_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int64_t kMax32 = std::numeric_limits<int32_t>::max();

// Copies the default scheme's roles in their order and exchanges the colour of one. A role that
// the scheme does not list would change nothing.
EffectColorScheme schemeWith(ColorRole role, RgbColor colour) {
    const EffectColorScheme base = EffectColorScheme::create();
    std::vector<EffectColorScheme::Roles::Entry> roles;
    for (const auto &entry : base.roles()) roles.push_back(entry.first == role ? std::pair{role, colour} : entry);
    return base.copyWith(std::nullopt, std::nullopt, EffectColorScheme::Roles::fromEntries(roles));
}



// Types `text` into a bounds box and moves the focus away, as a user does.
void typeAndLeave(HostWindow &w, AppTextBox *box, const QString &text, QWidget *elsewhere) {
    box->lineEdit()->setFocus();
    QTRY_VERIFY(box->lineEdit()->hasFocus());
    // Emptied before typing, so that the old number and the new text do not run together.
    box->lineEdit()->selectAll();
    QTest::keyClick(box->lineEdit(), Qt::Key_Delete);
    QTest::keyClicks(box->lineEdit(), text);
    elsewhere->setFocus();
    QTRY_VERIFY(!box->lineEdit()->hasFocus());
    Q_UNUSED(w);
}

} // namespace

// Each test puts one widget into a small window, acts on it as a user would and looks at the
// reports it sends. Where a function has a partner ending in _data, Qt Test runs it once for each
// row of that table. Widgets given w.host as parent go with the window at the end of the test.
class ParametersTest : public QObject {
    Q_OBJECT
    QTemporaryDir dataDir;

private slots:
    void initTestCase() { gl::test::startEnglishEngine(dataDir); }

    // A number has two forms. The bound is written so that it reads back exactly, with .0 behind
    // whole numbers and an exponent for very small or large ones. The value has two decimals and
    // may round: 99.9999 is written 99.9999 as a bound but shown as 100.00.
    void numberForms_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("bound");
        QTest::addColumn<QString>("shown");
        QTest::newRow("0") << 0.0 << "0.0" << "0.00";
        QTest::newRow("100") << 100.0 << "100.0" << "100.00";
        QTest::newRow("0.25") << 0.25 << "0.25" << "0.25";
        QTest::newRow("0.5") << 0.5 << "0.5" << "0.50";
        QTest::newRow("3") << 3.0 << "3.0" << "3.00";
        QTest::newRow("1e-7") << 1e-7 << "1e-7" << "0.00";
        QTest::newRow("1e8") << 1e8 << "100000000.0" << "100000000.00";
        QTest::newRow("99.9999") << 99.9999 << "99.9999" << "100.00";
        QTest::newRow("-2.5") << -2.5 << "-2.5" << "-2.50";
        QTest::newRow("1.5e21") << 1.5e21 << "1.5e+21" << "1500000000000000000000.00";
        // The largest float32, written as the double it converts to. Its value text has 39 digits
        // before the point, so Qt is asked for it instead of spelling it out.
        QTest::newRow("float32 max") << double(std::numeric_limits<float>::max()) << "3.4028234663852886e+38"
                                     << QString::number(double(std::numeric_limits<float>::max()), 'f', 2);
    }
    void numberForms() {
        QFETCH(double, value);
        QFETCH(QString, bound);
        QFETCH(QString, shown);
        QCOMPARE(ParameterNumbers::boundText(value), bound);
        QCOMPARE(ParameterNumbers::valueText(value), shown);
        // Inside an optional the doubles are compared with ==. QCOMPARE on plain doubles allows a
        // small difference, which would hide a lost last digit.
        QCOMPARE(ParameterNumbers::readFloat(bound), std::optional<double>(value)); // reads back exactly
    }

    // Initial parameter, the box (min/max), the text typed, the reported parameter (or
    // none) and the box's text afterwards.
    void boundsCommit_data() {
        QTest::addColumn<MaybeParameter>("initialCell");
        QTest::addColumn<bool>("isMin");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<MaybeParameter>("reportedCell");
        QTest::addColumn<QString>("boxText");
        // The parameters are written as name, value, minimum, maximum, so both start at 50 between
        // 0 and 100.
        const MaybeParameter f{EffectParameter_Float{"f", 50, 0, 100}};
        const MaybeParameter i{EffectParameter_Integer{"i", 50, 0, 100}};
        auto P = [](std::optional<EffectParameter> p = std::nullopt) { return MaybeParameter{std::move(p)}; };
        QTest::newRow("float min 5") << f << true << "5" << P(EffectParameter_Float{"f", 50, 5, 100}) << "5.0";
        // The value has to stay within the bounds: 50 lies below the new minimum of 60, so it is
        // raised to 60 in the same report.
        QTest::newRow("float min 60 raises the value") << f << true << "60" << P(EffectParameter_Float{"f", 60, 60, 100}) << "60.0";
        // A minimum typed as high as the maximum is set 0.0001 below it. With the maximum at 100
        // it becomes 99.9999, and the value of 50 is raised to that.
        QTest::newRow("float min = max") << f << true << "100" << P(EffectParameter_Float{"f", 99.9999, 99.9999, 100}) << "99.9999";
        // The maximum is treated differently from the minimum: typed equal to the minimum it is
        // taken as it is, which leaves a range of zero width.
        QTest::newRow("float max = min stays") << f << false << "0" << P(EffectParameter_Float{"f", 0, 0, 0}) << "0.0";
        // A maximum below the minimum becomes the minimum plus 0.0001. Here 0 gives 0.0001, and
        // the value comes down from 50 to the same number.
        QTest::newRow("float max below min") << f << false << "-5" << P(EffectParameter_Float{"f", 0.0001, 0, 0.0001}) << "0.0001";
        QTest::newRow("float exponent") << f << true << " 1e-7 " << P(EffectParameter_Float{"f", 50, 1e-7, 100}) << "1e-7";
        // Just below 1e8 neighbouring float32 numbers are 8 apart, so 1e8 minus 0.0001 would round
        // back to 1e8. The minimum therefore takes the next lower float32, 99999992, and the value
        // of 0 is raised to it.
        QTest::newRow("float min at 1e8: nearest distinct float32")
            << MaybeParameter{EffectParameter_Float{"f", 0, 0, 1e8}} << true << "1e8"
            << P(EffectParameter_Float{"f", 99999992.0, 99999992.0, 1e8}) << "99999992.0";
        QTest::newRow("float NaN refused") << f << true << "nan" << P() << "nan";
        QTest::newRow("float infinity refused") << f << false << "inf" << P() << "inf";
        // The largest float32 is about 3.4e38. A number beyond it is refused and the typed text
        // stays in the box; it is not cut down to the limit.
        QTest::newRow("float beyond float32 refused") << f << false << "1e39" << P() << "1e39";
        QTest::newRow("float text refused") << f << true << "abc" << P() << "abc";
        // Leaving the box reports even if the number is the old one, so whoever receives the
        // report has to expect a parameter that did not change.
        QTest::newRow("float unchanged reported again") << f << true << "0.0" << f << "0.0";
        QTest::newRow("integer min 7") << i << true << " 7 " << P(EffectParameter_Integer{"i", 50, 7, 100}) << "7";
        // For integers the smallest distance is 1: a minimum typed as 100 under a maximum of 100
        // becomes 99, and the value follows it from 50 to 99.
        QTest::newRow("integer min = max") << i << true << "100" << P(EffectParameter_Integer{"i", 99, 99, 100}) << "99";
        // The maximum 5 lies under the minimum 10, so it becomes 10 + 1 = 11, and the value is
        // lowered from 50 to 11.
        QTest::newRow("integer max below min") << MaybeParameter{EffectParameter_Integer{"i", 50, 10, 100}} << false << "5"
                                               << P(EffectParameter_Integer{"i", 11, 10, 11}) << "11";
        // The minimum is moved one below the maximum, from 2147483647 to 2147483646. The value is
        // already at the top and stays there.
        QTest::newRow("integer min at the 32-bit top")
            << MaybeParameter{EffectParameter_Integer{"i", kMax32, 0, kMax32}} << true << "2147483647"
            << P(EffectParameter_Integer{"i", kMax32, kMax32 - 1, kMax32}) << "2147483646";
        // One below the lowest 32-bit number does not exist, so the minimum stays equal to the
        // maximum instead of wrapping round to a large positive number.
        QTest::newRow("integer min at the 32-bit bottom: no overflow")
            << MaybeParameter{EffectParameter_Integer{"i", kMin32, kMin32, kMin32}} << true << "-2147483648"
            << P(EffectParameter_Integer{"i", kMin32, kMin32, kMin32}) << "-2147483648";
        // The same at the other end: the minimum plus 1 would pass the top, so the maximum stays
        // at 2147483647.
        QTest::newRow("integer max below a min at the 32-bit top: no overflow")
            << MaybeParameter{EffectParameter_Integer{"i", kMax32, kMax32, kMax32}} << false << "0"
            << P(EffectParameter_Integer{"i", kMax32, kMax32, kMax32}) << "2147483647";
        // Unlike a float that is too large, an integer beyond 32 bits is accepted and cut to the
        // nearest limit.
        QTest::newRow("integer beyond 32 bits is limited") << i << false << "99999999999"
                                                           << P(EffectParameter_Integer{"i", 50, 0, kMax32}) << "2147483647";
        QTest::newRow("integer fraction refused") << i << true << "1.5" << P() << "1.5";
    }
    // Types into one bounds box, leaves it and compares the reports, the editor's own parameter
    // and the text left in the box with the row.
    void boundsCommit() {
        QFETCH(MaybeParameter, initialCell);
        const EffectParameter initial = *initialCell.value;
        QFETCH(bool, isMin);
        QFETCH(QString, typed);
        QFETCH(MaybeParameter, reportedCell);
        QFETCH(QString, boxText);
        HostWindow w(QSize(400, 300));
        std::vector<EffectParameter> reports;
        // The remove function does nothing, but it has to be given: without one the editor shows
        // only the value and has no bounds boxes.
        auto *editor = new EffectParameterNumeric(initial, [&](const EffectParameter &p) { reports.push_back(p); },
                                                  [] {}, w.host);
        editor->setGeometry(0, 0, 300, 120);
        showActive(w);
        const std::optional<EffectParameter> &reported = reportedCell.value;
        // The name box serves only as the place the focus goes to; leaving the bounds box is what
        // commits the text.
        typeAndLeave(w, isMin ? editor->minBox() : editor->maxBox(), typed, editor->nameBox()->lineEdit());
        if (reported) {
            QCOMPARE(reports.size(), size_t(1));
            QCOMPARE(toString(reports.front()), toString(*reported));
            QCOMPARE(toString(editor->parameter()), toString(*reported));
        } else {
            // A refused text changes nothing but the box: no report is sent and the parameter
            // stays as it was.
            QVERIFY(reports.empty());
            QCOMPARE(toString(editor->parameter()), toString(initial));
        }
        QCOMPARE((isMin ? editor->minBox() : editor->maxBox())->text(), boxText);
    }

    // Value, minimum and maximum are all 5. The width of the range is 0, so a slider position
    // worked out as a share of it would divide by zero; the value must still read 5.
    void equalBoundsMakeAnEmptySlider() {
        HostWindow w(QSize(400, 200));
        auto *editor = new EffectParameterNumeric(EffectParameter_Float{"f", 5, 5, 5}, {}, [] {}, w.host);
        editor->setGeometry(0, 0, 300, 120);
        showActive(w);
        QCOMPARE(editor->valueLabel()->text(), QStringLiteral("5.00"));
        QCOMPARE(editor->slider()->valueF(), 5.0);
    }

    // The slider delivers fractions, and the integer is their whole part. Rounding down would make
    // -2.7 into -3 and -0.5 into -1; here they have to become -2 and 0.
    void integerSliderTruncatesTowardZero_data() {
        QTest::addColumn<double>("slid");
        QTest::addColumn<qint64>("value");
        QTest::newRow("2.7") << 2.7 << qint64(2);
        QTest::newRow("-2.7") << -2.7 << qint64(-2);
        QTest::newRow("-0.5") << -0.5 << qint64(0);
        QTest::newRow("10") << 10.0 << qint64(10);
    }
    void integerSliderTruncatesTowardZero() {
        QFETCH(double, slid);
        QFETCH(qint64, value);
        HostWindow w(QSize(400, 200));
        std::optional<EffectParameter> reported;
        // The last function, the one for removing, is empty, so the editor appears in its reduced
        // form: a label for the name and no boxes for the bounds.
        auto *editor = new EffectParameterNumeric(EffectParameter_Integer{"i", 0, -10, 10},
                                                  [&](const EffectParameter &p) { reported = p; }, {}, w.host);
        editor->setGeometry(0, 0, 300, 80);
        showActive(w);
        QVERIFY(!editor->minBox()); // without a remove function: values only
        QVERIFY(editor->nameLabel());
        // Hands the editor a slider position directly, so the fraction is exactly the one in the
        // row and does not depend on pixels.
        editor->slide(slid);
        QVERIFY(reported);
        QCOMPARE(std::get<EffectParameter_Integer>(*reported).value, value);
        QCOMPARE(editor->valueLabel()->text(), QString::number(value));
    }

    // Starts with a full palette, removes a colour, adds one again and ends with a single colour,
    // so both limits of the list are met.
    void paletteLimitAndRemoveButtons() {
        HostWindow w(QSize(400, 700));
        const EffectColorScheme scheme = EffectColorScheme::create();
        std::vector<EffectColor> colours(EffectParameterPalette::kMaxColors,
                                         EffectColor_RgbColor{RgbColor{1, 2, 3}});
        int reports = 0;
        auto *editor = new EffectParameterPalette(scheme, EffectParameter_Palette{"p", colours},
                                                  [&](const EffectParameter &) { ++reports; }, [] {}, true, nullptr,
                                                  w.host, w.host);
        editor->setGeometry(0, 0, 300, 650);
        showActive(w);
        // The palette already holds kMaxColors entries, which is 10, so this click must change
        // nothing and report nothing.
        gl::test::click(editor->addButton());
        QCOMPARE(reports, 0);
        QCOMPARE(editor->colorEditors().size(), size_t(10));
        gl::test::click(editor->removeColorButton(9)); // the last row's own button
        QCOMPARE(reports, 1);
        QCOMPARE(editor->colorEditors().size(), size_t(9));
        gl::test::click(editor->addButton());
        QCOMPARE(reports, 2);
        const auto &added = std::get<EffectParameter_Palette>(editor->parameter()).colors;
        QCOMPARE(added.size(), size_t(10));
        // A new colour goes to the end of the list and refers to the primary role; it does not
        // copy the colour above it.
        QVERIFY(added[9] == EffectColor(EffectColor_ColorReference{ColorReference(ColorRole::primary)}));
        // One colour left: no remove-colour button.
        editor->setParameter(EffectParameter_Palette{"p", {EffectColor_RgbColor{RgbColor{1, 2, 3}}}});
        QCOMPARE(editor->colorEditors().size(), size_t(1));
        QVERIFY(!editor->removeColorButton(0)->isVisible());
    }

    // The target is a gap between rows, counted while the moved row is still in the list, so three
    // rows have the gaps 0 to 3. Moving row 0 to gap 2 puts a before c and gives bac. The gaps
    // directly above and below a row leave it where it is: row 1 to 1 or 2 gives abc.
    void reorderIndices_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("order");
        QTest::newRow("row 0 to the end") << 0 << 3 << "bca";
        QTest::newRow("row 2 to the top") << 2 << 0 << "cab";
        QTest::newRow("row 1 to 2: unchanged") << 1 << 2 << "abc";
        QTest::newRow("row 1 to 1: unchanged") << 1 << 1 << "abc";
        QTest::newRow("row 0 to 2") << 0 << 2 << "bac";
    }
    void reorderIndices() {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, order);
        const ReadOnlyList<EffectParameter> list{EffectParameter_Boolean{"a"}, EffectParameter_Boolean{"b"},
                                                 EffectParameter_Boolean{"c"}};
        QString names;
        for (const EffectParameter &p : reorderedParameters(list, size_t(from), size_t(to))) names += p.name();
        QCOMPARE(names, order);
    }

    // A row drags from any place its editors leave free: its image follows the pointer
    // unchanged, a marker shows where it lands, and the drop reports the position counted
    // before the row is taken out. A press on an editor (the name box) stays the editor's.
    void draggingARowCarriesItsImageAndMarksTheDrop() {
        HostWindow w(QSize(400, 600));
        std::optional<std::pair<size_t, size_t>> moved;
        EffectParametersActions actions;
        // Only notes the two numbers. The section's list is not changed, so its rows keep their
        // order for the second half of the test.
        actions.onReorder = [&](size_t a, size_t b) { moved = std::pair{a, b}; };
        auto *section = new EffectParametersSection(EffectColorScheme::create(), w.host, actions, w.host);
        section->setGeometry(0, 0, 300, 550);
        section->setParameters(EffectColorScheme::create(),
                               {EffectParameter_Boolean{"a"}, EffectParameter_Boolean{"b"},
                                EffectParameter_Boolean{"c"}});
        showActive(w);
        QWidget *row = section->rowWidget(0);
        QWidget *last = section->rowWidget(2);
        // Events go where Qt sends them: to the widget under the press, which keeps them.
        auto send = [](QWidget *target, QEvent::Type type, QPoint global, Qt::MouseButtons buttons) {
            const QPointF local = target->mapFromGlobal(QPointF(global));
            QMouseEvent e(type, local, QPointF(global), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          buttons, Qt::NoModifier);
            QApplication::sendEvent(target, &e);
        };
        // A spot of the row no editor takes (a label, a box around editors, the row itself),
        // away from the handle.
        std::optional<QPoint> spot;
        // The search starts a quarter of the way across, to keep clear of the handle, and leaves
        // out the upper and lower edge. It stops at the first point where the row itself lies
        // open, or a child that neither takes the focus nor is a button.
        for (int x = row->width() / 4; x < row->width() && !spot; ++x)
            for (int y = 2; y < row->height() - 2 && !spot; ++y) {
                QWidget *under = row->childAt(x, y);
                if (!under || (under->focusPolicy() == Qt::NoFocus && !qobject_cast<QAbstractButton *>(under)))
                    spot = row->mapToGlobal(QPoint(x, y));
            }
        QVERIFY(spot);
        QWidget *target = row->childAt(row->mapFromGlobal(*spot));
        if (!target) target = row;
        // Taken before the press, while the row still looks untouched, as the picture the drag
        // image has to match.
        const QImage rowImage = row->grab().toImage();

        send(target, QEvent::MouseButtonPress, *spot, Qt::LeftButton);
        send(target, QEvent::MouseMove, *spot + QPoint(0, 12), Qt::LeftButton);
        QVERIFY(section->dragImage()->isVisible());
        // QImage finds two images unequal if their formats differ, so the drag image is brought
        // into the format of the grabbed one first.
        QCOMPARE(section->dragImage()->pixmap().toImage().convertToFormat(rowImage.format()), rowImage);
        // The image moves by the same 12 pixels as the pointer. It keeps the place where it was
        // gripped and does not jump to the pointer.
        QCOMPARE(section->dragImage()->y(), row->y() + 12);
        // Two pixels below the last of three rows, which is gap 3, the end of the list.
        const QPoint below = last->mapToGlobal(QPoint(5, last->height() + 2));
        send(target, QEvent::MouseMove, QPoint(spot->x(), below.y()), Qt::LeftButton);
        QVERIFY(section->dropMarker()->isVisible());
        QVERIFY(section->dropMarker()->y() > last->geometry().bottom());
        // During the drag the landing place is only shown. The reorder is reported with the
        // release.
        QVERIFY(moved == std::nullopt);
        send(target, QEvent::MouseButtonRelease, QPoint(spot->x(), below.y()), Qt::NoButton);
        QVERIFY(!section->dragImage()->isVisible());
        QVERIFY(!section->dropMarker()->isVisible());
        QTRY_VERIFY(moved);
        QCOMPARE(moved->first, size_t(0));
        // The gap counted with the dragged row still in the list, as reorderedParameters expects
        // it. Counted afterwards it would be 2.
        QCOMPARE(moved->second, size_t(3));

        // Pressed in the name box and pulled down: the box's, no drag.
        moved.reset();
        QLineEdit *name = section->rowEditor(0)->valueEditor()->nameBox()->lineEdit();
        const QPoint inName = name->mapToGlobal(name->rect().center());
        send(name, QEvent::MouseButtonPress, inName, Qt::LeftButton);
        send(name, QEvent::MouseMove, QPoint(inName.x(), below.y()), Qt::LeftButton);
        QVERIFY(!section->dragImage()->isVisible());
        QVERIFY(!section->dropMarker()->isVisible());
        send(name, QEvent::MouseButtonRelease, QPoint(inName.x(), below.y()), Qt::NoButton);
        // Lets a report that was put off to the event loop arrive first; otherwise its absence
        // would prove nothing.
        QCoreApplication::processEvents();
        QVERIFY(!moved);
    }

    // Hues lie on a circle: from 350 to 10 it is 20 degrees and not 340, so the distance is 20
    // squared, 400. The differences of the other two numbers are squared and added without a
    // weight, as in 180 squared plus 1.
    void hueDistanceWrapsAround() {
        QCOMPARE(swatchDistance({350, 0.5, 0.5}, {10, 0.5, 0.5}), 400.0);
        QCOMPARE(swatchDistance({10, 0.5, 0.5}, {350, 0.5, 0.5}), 400.0);
        QCOMPARE(swatchDistance({0, 0, 0}, {180, 0, 1}), 180.0 * 180.0 + 1.0);
    }

    void closestSwatch_data() {
        QTest::addColumn<RgbColor>("base");
        QTest::addColumn<MaybeModifier>("modifierCell");
        QTest::addColumn<int>("swatch");
        QTest::addColumn<int>("index");
        auto M = [](std::optional<ColorModifier> m = std::nullopt) { return MaybeModifier{m}; };
        QTest::newRow("no modifier: none") << RgbColor{200, 20, 20} << M() << int(ModifierSwatch::none) << 0;
        // A modifier's saturation is added to that of the base. Red has 1, so the offset 0.36 -
        // 1.0 leads to 0.36, which is the second of the six steps and has index 1. The turn by 180
        // degrees makes it the complementary row.
        QTest::newRow("equal to a candidate") << RgbColor{255, 0, 0} << M(ColorModifier{std::nullopt, 0.36 - 1.0, 180})
                                              << int(ModifierSwatch::complementary) << 1;
        // The base is red (0°) and the reference is turned to 350°: the short way round the
        // unturned saturation row is closest, not the triad at 240°.
        QTest::newRow("350 vs 0") << RgbColor{255, 0, 0} << M(ColorModifier{std::nullopt, 0.0, -10})
                                   << int(ModifierSwatch::saturation) << 5;
        // Grey has a saturation of 0, so the offset 0.52 is itself the step with index 2, and 120
        // degrees belongs to the first triad row.
        QTest::newRow("grey base, equal to a triad candidate")
            << RgbColor{128, 128, 128} << M(ColorModifier{std::nullopt, 0.52, 120}) << int(ModifierSwatch::triad1) << 2;
        // Black stays black whatever the hue and saturation, so the candidates cannot be told
        // apart. The order in which the panel visits its rows then decides, and changing that
        // order changes this result.
        QTest::newRow("ties keep the first visited") << RgbColor{0, 0, 0} << M(ColorModifier{std::nullopt, 0.1, 30})
                                                     << int(ModifierSwatch::triad2) << 0;
    }
    void closestSwatch() {
        QFETCH(RgbColor, base);
        QFETCH(MaybeModifier, modifierCell);
        const std::optional<ColorModifier> modifier = modifierCell.value;
        QFETCH(int, swatch);
        QFETCH(int, index);
        // The tested colour takes the place of the primary role, because a reference names a role
        // and the panel looks its colour up in the scheme.
        const EffectColorScheme scheme = schemeWith(ColorRole::primary, base);
        const ColorReference reference(ColorRole::primary, modifier);
        HostWindow w(QSize(300, 400));
        auto *panel = new ColorReferencePanel(scheme, reference, {}, w.host);
        panel->setGeometry(0, 0, 170, 290);
        showActive(w);
        QCOMPARE(int(panel->selection().swatch), swatch);
        QCOMPARE(panel->selection().index, index);
        // The panel has to show its choice as well as know it: the box at that place is drawn as
        // selected.
        QVERIFY(panel->swatchBox(ModifierSwatch(swatch), index)->isSelected());
    }

    void aGreyRoleTakesTheTargetsAsOffsets() {
        const EffectColorScheme scheme = schemeWith(ColorRole::secondary, RgbColor{128, 128, 128});
        // Asks for a row of candidates turned by 120 degrees. The saturation of a grey base is 0,
        // so each offset equals the saturation it aims at.
        const auto row = ColorReferencePanel::generateSwatch(scheme, ColorReference(ColorRole::secondary), 120);
        // From 0.2 up by 0.16, the last exactly 1.
        const std::array<double, 6> targets = {0.2, 0.36, 0.52, 0.68, 0.84, 1.0};
        QCOMPARE(row.size(), targets.size());
        for (size_t i = 0; i < row.size(); ++i) {
            QVERIFY(row[i].role() == ColorRole::secondary);
            QCOMPARE(*row[i].modifier()->saturation, targets[i]);
            QCOMPARE(*row[i].modifier()->hue, 120.0);
            // The brightness stays unset, which differs from an offset of 0: the candidates leave
            // it to the role's colour.
            QVERIFY(!row[i].modifier()->brightness);
        }
    }

    // Walks one editor through role choices, the colour panel, the change to the reference panel
    // and a tap on a swatch. It counts reports all along, so one too many at any step shows up.
    void colourEditorReports() {
        HostWindow w(QSize(600, 500));
        const EffectColorScheme scheme = EffectColorScheme::create();
        std::vector<EffectColor> reports;
        auto *editor = new EffectColorEditor(scheme, EffectColor_ColorReference{ColorReference(ColorRole::primary)},
                                             [&](const EffectColor &c) { reports.push_back(c); }, nullptr, w.host,
                                             w.host);
        editor->setGeometry(10, 10, 250, 30);
        showActive(w);
        // Several role choices within 200 ms: one report, of the last.
        choose(editor->roleDropDown(), int(ColorRole::wash));
        choose(editor->roleDropDown(), int(ColorRole::custom));
        // Both choices are made within the delay, so nothing may have been reported yet. The
        // second choice replaces the first, and wash is never reported.
        QVERIFY(reports.empty());
        QTRY_COMPARE(reports.size(), size_t(1));
        // Choosing custom after a role has no fixed colour to return to, so the editor starts with
        // its own grey.
        QVERIFY(reports[0] == EffectColor(EffectColor_RgbColor{EffectColorEditor::kCustomGrey}));
        gl::test::click(editor->panelButton());
        QTRY_VERIFY(editor->colorPanel());
        QCOMPARE(editor->toolPanelBuilder()->panel()->size(), QSize(200, 250));
        // A role again: the open panel turns into the reference panel where it stands.
        choose(editor->roleDropDown(), int(ColorRole::secondary));
        QTRY_VERIFY(editor->referencePanel());
        QCOMPARE(editor->toolPanelBuilder()->panel()->size(), QSize(170, 290));
        // A tap right after the role change reports once, at once.
        gl::test::click(editor->referencePanel()->swatchBox(ModifierSwatch::complementary, 2));
        QCOMPARE(reports.size(), size_t(2));
        const auto &tapped = std::get<EffectColor_ColorReference>(reports[1]).field0;
        QVERIFY(tapped.role() == ColorRole::secondary);
        // The complementary row is turned by 180 degrees, so the tapped reference carries both the
        // new role and this hue.
        QCOMPARE(*tapped.modifier()->hue, 180.0);
        QVERIFY(!editor->isReportPending()); // the tap took the role change's report along
        QCOMPARE(reports.size(), size_t(2));
    }

    void aColourTypedInThePickerIsReportedAfterTheDelay() {
        HostWindow w(QSize(600, 500));
        std::vector<EffectColor> reports;
        auto *editor = new EffectColorEditor(EffectColorScheme::create(), EffectColor_RgbColor{RgbColor{1, 2, 3}},
                                             [&](const EffectColor &c) { reports.push_back(c); }, nullptr, w.host,
                                             w.host);
        editor->setGeometry(10, 10, 250, 30);
        showActive(w);
        QCOMPARE(editor->roleDropDown()->value().toInt(), int(ColorRole::custom)); // a fixed colour shows as custom
        gl::test::click(editor->panelButton());
        QTRY_VERIFY(editor->colorPanel());
        QLineEdit *hex = editor->colorPanel()->hexField()->lineEdit();
        hex->setFocus();
        QTRY_VERIFY(hex->hasFocus());
        // The field already shows the current colour. With its text selected, the first key
        // replaces it.
        hex->selectAll();
        QTest::keyClicks(hex, QStringLiteral("00ff80"));
        QTest::keyClick(hex, Qt::Key_Return);
        // Return and the loss of focus can both commit the field. Together they may give only one
        // report.
        editor->panelButton()->setFocus();
        QTRY_COMPARE(reports.size(), size_t(1));
        // The six digits are read in pairs: 00 is 0, ff is 255 and 80 is 128.
        QVERIFY(reports.back() == EffectColor(EffectColor_RgbColor{RgbColor{0, 255, 128}}));
    }

    void aRoleChangeClosedWithinTheDelayReportsNothing() {
        HostWindow w(QSize(400, 200));
        // Shared with the callback, so the counter outlives the editor and a report that came
        // after the delete would still be counted.
        auto reports = std::make_shared<int>(0);
        auto *editor = new EffectColorEditor(EffectColorScheme::create(), EffectColor_RgbColor{RgbColor{1, 2, 3}},
                                             [reports](const EffectColor &) { ++*reports; }, nullptr, w.host, w.host);
        showActive(w);
        choose(editor->roleDropDown(), int(ColorRole::spot));
        // Deleted while the role change is still waiting to be reported.
        delete editor;
        // Another editor's change, after the delete: its report comes after the deleted one's would have.
        int later = 0;
        // The second editor serves as a clock. Its change starts the same delay later, so once its
        // report is there, the time of the deleted editor's report has passed.
        auto *next = new EffectColorEditor(EffectColorScheme::create(), EffectColor_RgbColor{RgbColor{1, 2, 3}},
                                           [&later](const EffectColor &) { ++later; }, nullptr, w.host, w.host);
        next->show();
        choose(next->roleDropDown(), int(ColorRole::spot));
        QTRY_COMPARE(later, 1);
        QCOMPARE(*reports, 0);
        delete next;
    }

    // The rows hold what the dialog puts in for values it does not ask for: black for a colour,
    // one black entry for a palette, 0 between 0 and 100 for numbers and false for a boolean. They
    // are kept as text, so one column fits parameters of different types.
    void addDialogBuildsEachType_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("expected");
        const EffectColor black = EffectColor_RgbColor{RgbColor{0, 0, 0}};
        QTest::newRow("color") << int(EffectParameterType::color) << toString(EffectParameter(EffectParameter_Color{"speed", black}));
        QTest::newRow("palette") << int(EffectParameterType::palette)
                                 << toString(EffectParameter(EffectParameter_Palette{"speed", {black}}));
        QTest::newRow("integer") << int(EffectParameterType::integer)
                                 << toString(EffectParameter(EffectParameter_Integer{"speed", 0, 0, 100}));
        QTest::newRow("float") << int(EffectParameterType::float_)
                               << toString(EffectParameter(EffectParameter_Float{"speed", 0, 0, 100}));
        QTest::newRow("boolean") << int(EffectParameterType::boolean)
                                 << toString(EffectParameter(EffectParameter_Boolean{"speed", false}));
    }
    void addDialogBuildsEachType() {
        QFETCH(int, type);
        QFETCH(QString, expected);
        HostWindow w;
        showActive(w);
        std::vector<EffectParameter> added;
        // The empty list holds the names already taken, so no name is refused here for being a
        // duplicate.
        AddParameterDialog *dialog =
            showAddParameterDialog(w.host, {}, [&](const EffectParameter &p) { added.push_back(p); });
        QTRY_VERIFY(dialog->nameBox()->lineEdit()->hasFocus());
        QCOMPARE(w.dialog()->boxSize(), QSize(300, 190));
        QVERIFY(!dialog->addButton()->isEnabled());
        QTest::keyClicks(dialog->nameBox()->lineEdit(), QStringLiteral("speed"));
        choose(dialog->typeDropDown(), type);
        QCOMPARE(int(dialog->chosenType()), type);
        // Enter in the name box does nothing of its own.
        QTest::keyClick(dialog->nameBox()->lineEdit(), Qt::Key_Return);
        QVERIFY(added.empty());
        gl::test::click(dialog->addButton());
        gl::test::click(dialog->addButton()); // a second press while the colour is made adds nothing more
        // The dialog closes only after the parameter has been made, so the count below is taken
        // when a second addition would already have shown.
        QTRY_COMPARE(w.openDialogs(), 0);
        QCOMPARE(added.size(), size_t(1));
        QCOMPARE(toString(added.front()), expected);
    }

    // Three kinds of refusal look different: an empty box only disables the button, a blank name
    // and a taken one also say why. Names are compared with their case, so Speed is allowed beside
    // speed.
    void addDialogRefusesBlankAndTakenNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("problem");
        QTest::newRow("empty") << "" << false << "";
        QTest::newRow("one blank") << " " << false << "A parameter needs a name.";
        QTest::newRow("taken") << "speed" << false << "A parameter with this name already exists.";
        QTest::newRow("taken in other case") << "Speed" << true << "";
        QTest::newRow("new") << "hue" << true << "";
    }
    void addDialogRefusesBlankAndTakenNames() {
        QFETCH(QString, name);
        QFETCH(bool, enabled);
        QFETCH(QString, problem);
        HostWindow w;
        showActive(w);
        bool added = false;
        AddParameterDialog *dialog = showAddParameterDialog(w.host, {QStringLiteral("speed")},
                                                            [&](const EffectParameter &) { added = true; });
        QTRY_VERIFY(dialog->nameBox()->lineEdit()->hasFocus());
        // For the first row this sends no key at all, so it checks the dialog as it opens.
        QTest::keyClicks(dialog->nameBox()->lineEdit(), name);
        QCOMPARE(dialog->addButton()->isEnabled(), enabled);
        QCOMPARE(dialog->problemLabel()->text(), problem);
        // Closing by Cancel must not call the callback, not even in the rows where the name was
        // acceptable.
        QVERIFY(gl::test::clickDialogButton(w, QStringLiteral("Cancel")));
        QTRY_COMPARE(w.openDialogs(), 0);
        QVERIFY(!added);
    }
};

// Makes main() with the application object that the widgets need. The moc output follows because
// the Q_OBJECT class stands in this source file.
QTEST_MAIN(ParametersTest)
#include "parameters_test.moc"
