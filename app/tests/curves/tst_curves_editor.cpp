// The curve editor in a shown window, driven by the mouse and the keyboard: hover and its
// radius, adding keys on the line, dragging keys (neighbours, plot edges, end keys, the
// lock, the six interpolations), deleting, the indices after edits, the order of the
// engine's sampling answers and curves from the engine that are not well formed.
#include "curves_test_support.h"
#include "widgets/curve_editor.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>

#include <cmath>

using namespace gl;
using namespace gl::test;

namespace {

// 578 x 317 gives a plot of 512 x 256 pixels.
constexpr QSize kEditorSize(578, 317);

// The interpolation carries no parameter, so a test with these keys has just time and value to
// compare.
Key linear(double t, double v) { return Key{t, v, Interpolation_Linear{}}; }
// Does no sorting and no checking of its own: badCurveFromTheEngine uses it to build a curve with
// NaN, infinity and keys out of order.
Curve curveOf(std::vector<Key> keys) { return Curve(ReadOnlyList<Key>(std::move(keys))); }
// Tests share this curve and rely on its numbers: indices 0 and 3 are the end keys, 1 and 2 the
// movable ones, and (0.45, 0.95) is an empty place, since the straight line stands at 0.5 there.
Curve fourKeys() { return curveOf({linear(0, 0.2), linear(0.3, 0.4), linear(0.6, 0.6), linear(1, 0.8)}); }

// The window is the last member: it goes first, while what its widgets call still exists.
struct EditorFixture {
    CurveScript engine;
    // The callback only records and passes nothing back through setConfig, so what editor->curve()
    // shows after an edit is the editor's own working copy.
    std::vector<Curve> reports;
    Window window;
    // Not deleted by the fixture, because the window's widgets own it. A test may delete it early,
    // as answerAfterCloseIsDropped does, since Qt takes a destroyed child out of its parent.
    CurveEditor *editor = nullptr;

    // The hold flag is set before the editor is built, so even the first sampling request can be
    // held back. The callback captures this, so a fixture must stay where it was made and not be
    // copied or moved.
    explicit EditorFixture(Curve curve, bool lock = false, bool hold = false) {
        engine.hold = hold;
        CurveEditorConfig config{"Opacity", "Low", std::move(curve), [this](const Curve &c) { reports.push_back(c); },
                                 std::nullopt, lock, kPlotInsets, Binding_EqLow{}};
        editor = new CurveEditor(std::move(config), *window.history, window.page);
        editor->setFixedSize(kEditorSize);
        window.column->addWidget(editor, 0, Qt::AlignLeft | Qt::AlignTop);
    }
    bool show() { return window.show(); }
    // Turns plot coordinates into a position in the editor. Values grow upwards: a smaller y lies
    // lower on the screen, so a dy of -0.0299 is below a key.
    QPointF at(double x, double y) const { return test::at(editor, x, y); }
    // Delivers the event straight to the editor, past the window's routing of keys to the focused
    // widget. A test can therefore show that the editor itself checks for the focus before it
    // deletes.
    void pressKey(int key, bool autoRepeat = false) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), autoRepeat);
        QApplication::sendEvent(editor, &press);
    }
};

// The rule for a curve the editor may hold or report: finite numbers, both coordinates in 0..1,
// times that do not go down. An empty curve passes. The start value of -1 lets a first key at time
// 0 through.
bool wellFormed(const Curve &curve) {
    double last = -1;
    for (const Key &k : curve.field0()) {
        // The finite checks are needed next to the ranges: a NaN compares false with everything,
        // so k.t < 0 and k.t > 1 would both let it pass.
        if (!std::isfinite(k.t) || !std::isfinite(k.value) || k.t < 0 || k.t > 1 || k.value < 0 || k.value > 1)
            return false;
        // Equal times are allowed. Keys may share a time after a second click at one place or
        // after a drag that stops at a neighbour.
        if (k.t < last) return false;
        last = k.t;
    }
    return true;
}

} // namespace

// Makes the variant usable as a column type in draggedInterpolation_data. The macro has to stand
// outside every namespace, hence its place after the closing brace.
Q_DECLARE_METATYPE(gl::Interpolation)

class TstCurvesEditor : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs the slots by name: a slot ending in _data fills the table, and the slot
    // without the ending then runs once for each row.
    void hoverRadius_data();
    void hoverRadius();
    void keysBeforeTheLine();
    void pointerRepaintsOnlyForAChange();
    void clickOnTheLineAddsAKey();
    void newKeyValueClamped();
    void clickSelectsAndDeselects();
    void dragKey_data();
    void dragKey();
    void draggedInterpolation_data();
    void draggedInterpolation();
    void deleteKey_data();
    void deleteKey();
    void deleteNeedsTheFocus();
    void indicesAfterDelete();
    void indicesAfterNewConfiguration();
    void latestSamplingAnswerWins();
    void answerAfterCloseIsDropped();
    void badCurveFromTheEngine();
};

void TstCurvesEditor::hoverRadius_data() {
    QTest::addColumn<double>("dx");
    QTest::addColumn<double>("dy");
    QTest::addColumn<bool>("hovered");
    QTest::newRow("on the key") << 0.0 << 0.0 << true;
    QTest::newRow("0.0299 right") << 0.0299 << 0.0 << true;
    QTest::newRow("0.0301 right") << 0.0301 << 0.0 << false;
    QTest::newRow("0.0299 below") << 0.0 << -0.0299 << true;
    QTest::newRow("0.0301 above") << 0.0 << 0.0301 << false;
    QTest::newRow("diagonal 0.0297") << 0.021 << 0.021 << true;
    QTest::newRow("diagonal 0.0311") << 0.022 << 0.022 << false;
}

void TstCurvesEditor::hoverRadius() {
    QFETCH(double, dx);
    QFETCH(double, dy);
    QFETCH(bool, hovered);
    // A flat line far below the key, so only the key can be in reach.
    EditorFixture f(curveOf({linear(0, 0), Key{0.5, 0.5, Interpolation_Linear{}}, linear(1, 0)}));
    QVERIFY(f.show());
    hover(f.editor, f.at(0.5 + dx, 0.5 + dy));
    QCOMPARE(f.editor->hoveredKey().has_value(), hovered);
    if (hovered) QCOMPARE(*f.editor->hoveredKey(), 1);
    // Pointing at a key is no edit, so nothing may reach the holder.
    QVERIFY(f.reports.empty());
}

void TstCurvesEditor::keysBeforeTheLine() {
    // Two keys at one place: the earlier is hovered; near a key and the line, no "+" anchor.
    EditorFixture f(curveOf({linear(0, 0), linear(0.5, 0.5), linear(0.5, 0.5), linear(1, 1)}));
    QVERIFY(f.show());
    // The pointer is 0.014 from keys 1 and 2 alike, so the distance cannot decide and the lower
    // index has to win.
    hover(f.editor, f.at(0.51, 0.51));
    QCOMPARE(f.editor->hoveredKey(), std::optional<int>(1));
    // The line passes through this point as well. A key in reach takes precedence, otherwise a
    // press could mean both grabbing the key and adding one.
    QVERIFY(!f.editor->newAnchor());
    // On the line and about 0.35 from the nearest key, far outside the radius, so the line gets
    // its turn.
    hover(f.editor, f.at(0.25, 0.25));
    QVERIFY(!f.editor->hoveredKey());
    QVERIFY(f.editor->newAnchor());
}

// A move of the pointer repaints the plot only when the hovered key or the "+" changes.
void TstCurvesEditor::pointerRepaintsOnlyForAChange() {
    EditorFixture f(fourKeys());
    QVERIFY(f.show());
    // Each entry is a plot position and whether the move there must repaint. The order matters,
    // because each expectation depends on the state the entry before it left. For example (0.305,
    // 0.405) is 0.007 from key 1, still inside its radius, and (0.8, 0.7) lies on the line halfway
    // between keys 2 and 3.
    const QStringList wrong = unexpectedRepaints(f.editor, f.editor->plotLayer(),
                                                 {
                                                     {{0.5, 0.95}, false}, // far from keys and line, as before
                                                     {{0.45, 0.95}, false},
                                                     {{0.3, 0.4}, true},     // onto key 1
                                                     {{0.305, 0.405}, false}, // still key 1
                                                     {{0.8, 0.7}, true},     // the "+" on the line
                                                     {{0.8, 0.1}, true},     // away: the "+" goes
                                                     {{0.7, 0.1}, false},
                                                 });
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(", ")));
}

void TstCurvesEditor::clickOnTheLineAddsAKey() {
    EditorFixture f(curveOf({linear(0, 0), linear(1, 1)}));
    QVERIFY(f.show());
    // With 100 samples the times are i / 99. The click at 0.3 falls near 0.3 * 99 = 29.7, so the
    // key is expected at sample 30, time 0.30303, and not at the pointer's own 0.3.
    QCOMPARE(f.editor->samples().size(), size_t(100));
    click(f.editor, f.at(0.3, 0.31));
    QCOMPARE(f.reports.size(), size_t(1));
    const Curve &added = f.reports.back();
    QCOMPARE(added.field0().size(), size_t(3));
    const Key &key = added.field0()[1];
    QCOMPARE(key.t, 30 / 99.0); // the nearest sample
    // A new key is a Bezier one whose parameter starts equal to its value, the same tie that a
    // drag keeps up in draggedInterpolation.
    QCOMPARE(std::get<Interpolation_Bezier>(key.interpolation).field0, key.value);
    QCOMPARE(f.editor->selectedKey(), std::optional<int>(1));
    QVERIFY(f.editor->newAnchor()); // until the pointer moves
    // A second click at the same place adds a second key after the first.
    sendMouse(f.editor, QEvent::MouseButtonPress, f.at(0.3, 0.31), Qt::LeftButton);
    sendMouse(f.editor, QEvent::MouseButtonRelease, f.at(0.3, 0.31), Qt::NoButton);
    QCOMPARE(f.reports.size(), size_t(2));
    QCOMPARE(f.editor->curve().field0().size(), size_t(4));
    // A key with an equal time goes in behind the one already there, so the newcomer takes index 2
    // and the earlier one keeps index 1.
    QCOMPARE(f.editor->selectedKey(), std::optional<int>(2));
    QCOMPARE(f.editor->curve().field0()[2].t, key.t);
}

void TstCurvesEditor::newKeyValueClamped() {
    // An engine that samples above the plot and left of it: the new key stays in 0..1.
    EditorFixture f(curveOf({linear(0, 0), linear(1, 1)}));
    // The scripted answer is set after the fixture has built its editor. The configuration set
    // next has a different curve, so the editor samples again and gets these two points.
    f.engine.answer = [](const Curve &) { return std::vector<Sample>{{-0.01, 1.02}, {0.5, 1.4}}; };
    f.editor->setConfig(CurveEditorConfig{"", "", curveOf({linear(0, 0), linear(1, 0.2)}),
                                          [&](const Curve &c) { f.reports.push_back(c); }, std::nullopt, false,
                                          kPlotInsets, Binding_Beat{}});
    QVERIFY(f.show());
    // The pointer is 0.01 from the sample (0.5, 1.4), so the click hits the line although both are
    // above the plot. The new key keeps time 0.5 and its value is cut from 1.4 to 1.
    click(f.editor, f.at(0.5, 1.41));
    QCOMPARE(f.reports.size(), size_t(1));
    const Key &key = f.reports.back().field0()[1];
    QCOMPARE(key.value, 1.0);
    QCOMPARE(std::get<Interpolation_Bezier>(key.interpolation).field0, 1.0);
    QVERIFY(wellFormed(f.reports.back()));
    // Hits the sample at (-0.01, 1.02). Its time is cut to 0, equal to that of the first key, so
    // it goes in at index 1, where the key at 0.5 stood before.
    click(f.editor, f.at(-0.01, 1.03));
    QVERIFY(wellFormed(f.reports.back()));
    QCOMPARE(f.reports.back().field0()[1].t, 0.0);
}

void TstCurvesEditor::clickSelectsAndDeselects() {
    EditorFixture f(fourKeys());
    QVERIFY(f.show());
    click(f.editor, f.at(0.3, 0.4));
    QCOMPARE(f.editor->selectedKey(), std::optional<int>(1));
    // Delete works only with the focus, so the click that selects a key has to bring the focus
    // too.
    QVERIFY(f.editor->hasFocus());
    click(f.editor, f.at(0.45, 0.95)); // nothing there
    QVERIFY(!f.editor->selectedKey());
    // Selecting and deselecting change no curve and so report none.
    QVERIFY(f.reports.empty());
}

void TstCurvesEditor::dragKey_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<bool>("lock");
    QTest::addColumn<QList<QPointF>>("keys");
    const QPointF k0(0, 0.2), k1(0.3, 0.4), k2(0.6, 0.6), k3(1, 0.8);
    QTest::newRow("within its neighbours") << 1 << QPointF(0.4, 0.7) << false << QList<QPointF>{k0, {0.4, 0.7}, k2, k3};
    // A key stops at its neighbour's time and does not change places with it: 0.9 becomes 0.6, and
    // the index under the drag stays valid. The value is limited on its own and still follows the
    // pointer to 0.5.
    QTest::newRow("past the right neighbour") << 1 << QPointF(0.9, 0.5) << false
                                              << QList<QPointF>{k0, {0.6, 0.5}, k2, k3};
    QTest::newRow("past the left neighbour") << 2 << QPointF(0.1, 0.3) << false
                                             << QList<QPointF>{k0, k1, {0.3, 0.3}, k3};
    QTest::newRow("below the plot") << 1 << QPointF(0.3, -0.5) << false << QList<QPointF>{k0, {0.3, 0}, k2, k3};
    QTest::newRow("above the plot") << 1 << QPointF(0.3, 1.6) << false << QList<QPointF>{k0, {0.3, 1}, k2, k3};
    // End keys keep their time and take just the value, so the curve still spans 0..1.
    QTest::newRow("first key keeps 0") << 0 << QPointF(0.4, 0.7) << false << QList<QPointF>{{0, 0.7}, k1, k2, k3};
    QTest::newRow("last key keeps 1") << 3 << QPointF(0.2, 0.1) << false << QList<QPointF>{k0, k1, k2, {1, 0.1}};
    // With the lock, dragging either end writes the value to both: 0.7 lands on the last key too,
    // which stood at 0.8.
    QTest::newRow("locked first moves both") << 0 << QPointF(0.4, 0.7) << true
                                             << QList<QPointF>{{0, 0.7}, k1, k2, {1, 0.7}};
    QTest::newRow("locked last moves both") << 3 << QPointF(0.5, 0.1) << true
                                            << QList<QPointF>{{0, 0.1}, k1, k2, {1, 0.1}};
    // The lock does not level the ends by itself. They start at 0.2 and 0.8 and stay different
    // when a middle key is dragged.
    QTest::newRow("locked middle moves alone") << 1 << QPointF(0.2, 0.9) << true
                                               << QList<QPointF>{k0, {0.2, 0.9}, k2, k3};
}

void TstCurvesEditor::dragKey() {
    QFETCH(int, index);
    QFETCH(QPointF, to);
    QFETCH(bool, lock);
    QFETCH(QList<QPointF>, keys);
    EditorFixture f(fourKeys(), lock);
    QVERIFY(f.show());
    // Copied, not bound by reference, because the curve it comes from is a temporary that ends
    // with this statement.
    const Key from = fourKeys().field0()[size_t(index)];
    drag(f.editor, f.at(from.t, from.value), f.at(to.x(), to.y()));
    QVERIFY(!f.reports.empty());
    QVERIFY(!f.editor->draggedKey());
    const Curve &last = f.reports.back();
    // The final report and the editor's own curve must agree, or the holder would store something
    // other than what is drawn.
    QCOMPARE(last, f.editor->curve());
    QCOMPARE(last.field0().size(), size_t(keys.size()));
    for (qsizetype i = 0; i < keys.size(); ++i) {
        // The value has gone to pixels and back, so rounding is allowed for. The bound is far
        // below one pixel, which is 1 / 512 here, so a position rounded to whole pixels would
        // fail: 0.4 is pixel 204.8.
        QVERIFY2(std::abs(last.field0()[size_t(i)].t - keys[i].x()) < 1e-9, qPrintable(QString::number(i)));
        QVERIFY2(std::abs(last.field0()[size_t(i)].value - keys[i].y()) < 1e-9, qPrintable(QString::number(i)));
    }
}

void TstCurvesEditor::draggedInterpolation_data() {
    QTest::addColumn<Interpolation>("how");
    QTest::addColumn<Interpolation>("after");
    // Each cell is wrapped in Interpolation because Qt Test wants exactly the declared column
    // type, not one alternative of the variant.
    QTest::newRow("step") << Interpolation(Interpolation_Step{0.3}) << Interpolation(Interpolation_Step{0.3});
    QTest::newRow("linear") << Interpolation(Interpolation_Linear{}) << Interpolation(Interpolation_Linear{});
    QTest::newRow("cosine") << Interpolation(Interpolation_Cosine{}) << Interpolation(Interpolation_Cosine{});
    QTest::newRow("catmull-rom") << Interpolation(Interpolation_CatmullRom{})
                                 << Interpolation(Interpolation_CatmullRom{});
    QTest::newRow("stroke bezier") << Interpolation(Interpolation_StrokeBezier{0.2, 0.7})
                                   << Interpolation(Interpolation_StrokeBezier{0.2, 0.7});
    // The parameter is set to the key's new value, not shifted by the distance: 0.1 moved along by
    // 0.5 would give 0.6, and 0.75 is expected.
    QTest::newRow("bezier follows the value") << Interpolation(Interpolation_Bezier{0.1})
                                              << Interpolation(Interpolation_Bezier{0.75});
}

void TstCurvesEditor::draggedInterpolation() {
    QFETCH(Interpolation, how);
    QFETCH(Interpolation, after);
    EditorFixture f(curveOf({linear(0, 0), Key{0.5, 0.25, how}, linear(1, 0)}));
    QVERIFY(f.show());
    drag(f.editor, f.at(0.5, 0.25), f.at(0.5, 0.75));
    QVERIFY(!f.reports.empty());
    const Key &key = f.reports.back().field0()[1];
    QCOMPARE(key.value, 0.75);
    QVERIFY(key.interpolation == after);
}

// Four keys left means the press was refused. deleteKey derives from it that no report may come
// either.
void TstCurvesEditor::deleteKey_data() {
    QTest::addColumn<int>("select"); // -1: nothing selected
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("repeat");
    QTest::addColumn<int>("keysLeft");
    QTest::newRow("middle with Delete") << 1 << int(Qt::Key_Delete) << false << 3;
    QTest::newRow("middle with Backspace") << 2 << int(Qt::Key_Backspace) << false << 3;
    QTest::newRow("held Delete removes one") << 1 << int(Qt::Key_Delete) << true << 3;
    QTest::newRow("first stays") << 0 << int(Qt::Key_Delete) << false << 4;
    QTest::newRow("last stays") << 3 << int(Qt::Key_Delete) << false << 4;
    QTest::newRow("nothing selected") << -1 << int(Qt::Key_Delete) << false << 4;
    QTest::newRow("another key") << 1 << int(Qt::Key_X) << false << 4;
}

void TstCurvesEditor::deleteKey() {
    QFETCH(int, select);
    QFETCH(int, key);
    QFETCH(bool, repeat);
    QFETCH(int, keysLeft);
    EditorFixture f(fourKeys());
    QVERIFY(f.show());
    if (select >= 0) {
        const Key k = fourKeys().field0()[size_t(select)];
        click(f.editor, f.at(k.t, k.value));
    } else {
        // Clicking the empty place gives the editor the focus without a selection, so the missing
        // selection is what the row tests.
        click(f.editor, f.at(0.45, 0.95));
    }
    QVERIFY(f.editor->hasFocus());
    f.pressKey(key);
    // A held key arrives as one ordinary press and then presses marked as repeats. Together they
    // may remove a single key.
    if (repeat)
        for (int i = 0; i < 3; ++i) f.pressKey(key, true);
    QCOMPARE(int(f.editor->curve().field0().size()), keysLeft);
    QCOMPARE(f.reports.size(), size_t(keysLeft == 4 ? 0 : 1));
}

void TstCurvesEditor::deleteNeedsTheFocus() {
    EditorFixture f(fourKeys());
    auto *other = new QLineEdit(f.window.page);
    f.window.column->addWidget(other);
    QVERIFY(f.show());
    f.pressKey(Qt::Key_Delete); // never clicked
    // Key 1 is now selected and could be deleted, which leaves the missing focus as the one thing
    // that stops the second Delete.
    click(f.editor, f.at(0.3, 0.4));
    other->setFocus();
    QTRY_VERIFY(!f.editor->hasFocus());
    f.pressKey(Qt::Key_Delete);
    QCOMPARE(f.editor->curve().field0().size(), size_t(4));
    QVERIFY(f.reports.empty());
}

void TstCurvesEditor::indicesAfterDelete() {
    EditorFixture f(fourKeys());
    QVERIFY(f.show());
    click(f.editor, f.at(0.6, 0.6)); // hovers and selects key 2
    QCOMPARE(f.editor->hoveredKey(), std::optional<int>(2));
    f.pressKey(Qt::Key_Delete);
    QCOMPARE(f.editor->curve().field0().size(), size_t(3));
    // Index 2 would now name the last key; nothing lies under the pointer any more.
    QVERIFY(!f.editor->hoveredKey());
    QVERIFY(!f.editor->selectedKey());
    // The painter draws from its own options, so the index has to be cleared there as well as in
    // the editor.
    QVERIFY(!f.editor->plotLayer()->painter()->options().selectedAnchor);
    f.pressKey(Qt::Key_Delete); // the last key must not go
    QCOMPARE(f.editor->curve().field0().size(), size_t(3));
}

void TstCurvesEditor::indicesAfterNewConfiguration() {
    EditorFixture f(fourKeys());
    QVERIFY(f.show());
    click(f.editor, f.at(0.6, 0.6));
    QCOMPARE(f.editor->selectedKey(), std::optional<int>(2));
    // The holder's undo brings a curve of two keys while key 2 is selected and hovered.
    CurveEditorConfig config = f.editor->config();
    // Index 2 lies past the end of this curve. If the editor kept it, the Delete below would reach
    // outside the list.
    config.curve = curveOf({linear(0, 0.1), linear(1, 0.9)});
    f.editor->setConfig(config);
    QVERIFY(!f.editor->selectedKey());
    QVERIFY(!f.editor->hoveredKey());
    f.pressKey(Qt::Key_Delete);
    QCOMPARE(f.editor->curve().field0().size(), size_t(2));

    // A drag whose key goes away under it stops moving anything.
    config.curve = fourKeys();
    f.editor->setConfig(config);
    hover(f.editor, f.at(1, 0.8));
    sendMouse(f.editor, QEvent::MouseButtonPress, f.at(1, 0.8), Qt::LeftButton);
    sendMouse(f.editor, QEvent::MouseMove, f.at(1, 0.7), Qt::LeftButton);
    QCOMPARE(f.editor->draggedKey(), std::optional<int>(3));
    // Counted after the first move, which already changed the curve. From here on the count must
    // stand still.
    const size_t reported = f.reports.size();
    config.curve = curveOf({linear(0, 0.1), linear(1, 0.9)});
    f.editor->setConfig(config);
    QVERIFY(!f.editor->draggedKey());
    sendMouse(f.editor, QEvent::MouseMove, f.at(1, 0.3), Qt::LeftButton);
    sendMouse(f.editor, QEvent::MouseButtonRelease, f.at(1, 0.3), Qt::NoButton);
    QCOMPARE(f.reports.size(), reported);
    QCOMPARE(f.editor->curve(), config.curve);
}

void TstCurvesEditor::latestSamplingAnswerWins() {
    EditorFixture f(fourKeys(), false, /*hold*/ true);
    QVERIFY(f.show());
    QCOMPARE(f.engine.requests.size(), size_t(1));
    // Two steps change the curve twice and ask the engine twice, which with the first request
    // makes three, at indices 0 to 2.
    drag(f.editor, f.at(0.3, 0.4), f.at(0.3, 0.9), 2);
    QCOMPARE(f.engine.requests.size(), size_t(3));
    // Attached after the drag, so it counts nothing but the answers released below. One signal in
    // the end means the late answers were dropped and not applied for a moment.
    QSignalSpy sampled(f.editor, &CurveEditor::samplesChanged);
    // The newest answer first, then the older ones late: these must not land over it.
    f.engine.release(2);
    QCOMPARE(f.editor->samples(), f.engine.requests[2]->answer);
    f.engine.release(0);
    f.engine.release(1);
    QCOMPARE(f.editor->samples(), f.engine.requests[2]->answer);
    QCOMPARE(sampled.count(), 1);
    QCOMPARE(f.engine.requests[2]->curve, f.editor->curve());
}

void TstCurvesEditor::answerAfterCloseIsDropped() {
    EditorFixture f(fourKeys(), false, true);
    QVERIFY(f.show());
    // The first request is still waiting here, so its answer arrives when the receiver is already
    // gone.
    delete f.editor;
    f.engine.release(0); // must not touch the editor
    QVERIFY(f.reports.empty());
}

void TstCurvesEditor::badCurveFromTheEngine() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Six keys go in and four may stay: those with a NaN value or an infinite time cannot be
    // placed. The others have to come out as (0, 0.2), (0.3, 0), (0.6, 1), (1, 0.8), in order and
    // inside the plot.
    const Curve bad = curveOf({linear(0, 0.2), Key{0.7, nan, Interpolation_Linear{}}, linear(0.6, 2.0),
                               Key{inf, 0.5, Interpolation_Bezier{nan}}, linear(0.3, -1), linear(1, 0.8)});
    EditorFixture f(bad);
    f.engine.answer = [nan](const Curve &curve) {
        auto samples = linearSamples(curve);
        samples[10].value = nan;
        samples[20].t = std::numeric_limits<double>::infinity();
        return samples;
    };
    f.editor->setConfig(CurveEditorConfig{"", "", bad, [&](const Curve &c) { f.reports.push_back(c); },
                                          std::nullopt, false, kPlotInsets, Binding_Beat{}});
    QVERIFY(f.show());
    // Grabbing renders the widget, so the drawing code meets the NaN and infinite samples set
    // above.
    QVERIFY(!f.editor->grab().isNull()); // drawn without failing
    QVERIFY(wellFormed(f.editor->curve()));
    QCOMPARE(f.editor->curve().field0().size(), size_t(4));
    // Starts where the key given as (0.6, 2.0) is shown after its value was cut to 1.
    drag(f.editor, f.at(0.6, 1), f.at(0.5, 0.5));
    QVERIFY(!f.reports.empty());
    // Checks every report and not just the final one, as the holder gets those from the middle of
    // the drag too.
    for (const Curve &c : f.reports) QVERIFY(wellFormed(c));
}

QTEST_MAIN(TstCurvesEditor)
#include "tst_curves_editor.moc"
