// The colour controls: hex box filters and completion, the RGB editor's delayed report, the
// picker panel, the scheme preview and the selectable swatch.
#include "data/color_util.h"
#include "data/effect_color.h"
#include "l10n/app_localizations.h"
#include "widgets/color_controls.h"
#include "theme/app_theme.h"
#include "widgets/overlay_host.h"
#include "widgets/tool_panel.h"
#include "../waits.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>

using namespace gl;

namespace {

// Drives the colour widgets with synthetic key, focus and mouse events, then checks the text,
// colours and reports that come out. Field and panel tests expect their report at once, while the
// RgbColorEditor tests look at a pending report first and then wait for it to arrive. Reports
// collects what an editor sends, and Window provides the overlay that the wheel test needs to open
// a tool panel. focusOut() delivers its event directly, so a field commits its text without ever
// having had real keyboard focus.
void focusOut(QWidget *w) {
    QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
    QApplication::sendEvent(w, &out);
}

// `buttons` is the state after the event: the left button for a press or a held move, none for a
// release. A move names no button of its own, as Qt expects. sendEvent() delivers synchronously,
// so the widget has handled the event when this returns.
void drag(QWidget *w, Qt::MouseButtons buttons, QEvent::Type type, QPointF at) {
    QMouseEvent e(type, at, w->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A window whose whole area is an OverlayHost, so tool panels can open.
struct Window {
    QWidget root;
    OverlayHost *host;
    QWidget *page;
    // The root has no layout, so the host gets its geometry by hand and must match the root's 800
    // by 600. The page receives its layout here because the wheel test adds its editor through
    // page->layout().
    Window() {
        root.resize(800, 600);
        host = new OverlayHost(&root);
        host->setGeometry(0, 0, 800, 600);
        page = new QWidget;
        new QVBoxLayout(page);
        host->pushPage(page);
    }
    void show() {
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
    }
};

struct Reports {
    QList<RgbColor> colors;
    // The returned function holds a pointer to this object, so the object must stay where it is
    // for as long as an editor may still report.
    std::function<void(const RgbColor &)> callback() {
        return [this](const RgbColor &c) { colors.append(c); };
    }
};

} // namespace

class ColorControlsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { AppLocalizations::setCurrent("en"); }

    void hexCompletion_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("committed");
        // Three digits are shorthand, each one written twice: 0, F, 8 becomes 00, FF, 88. The
        // other short inputs are filled with zeros on the right instead, so 12AB becomes 12AB00.
        QTest::newRow("three digits doubled") << "0F8" << "00FF88";
        QTest::newRow("four digits padded") << "12AB" << "12AB00";
        QTest::newRow("one digit padded") << "A" << "A00000";
        // No key is typed in this row; clearing the field and leaving it is enough to commit six
        // zeros.
        QTest::newRow("empty is black") << "" << "000000";
        QTest::newRow("six digits kept") << "1A2B3C" << "1A2B3C";
        QTest::newRow("five digits padded") << "12345" << "123450";
    }
    void hexCompletion() {
        QFETCH(QString, typed);
        QFETCH(QString, committed);
        QList<QColor> reported;
        HexColorField field(QColor(1, 2, 3), [&](const QColor &c) { reported.append(c); }, 70);
        // The starting colour would read 010203, which no row expects, so leftover initial text
        // cannot make a row pass.
        field.lineEdit()->clear();
        QTest::keyClicks(field.lineEdit(), typed);
        focusOut(field.lineEdit());
        QCOMPARE(field.text(), committed);
        // Typing reports nothing by itself; the single report comes from leaving the field,
        // whatever the number of keys.
        QCOMPARE(reported.size(), 1);
        QCOMPARE(reported[0], ColorConversion::fromHex(committed));
        QCOMPARE(reported[0].alpha(), 255);
    }

    void hexTyping_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("text");
        QTest::newRow("lower case raised") << "ff" << "FF";
        QTest::newRow("non-hex dropped") << "1g2" << "12";
        QTest::newRow("seventh refused") << "1234567" << "123456";
        // Filtering works per character: a becomes A, B stays, x is dropped, c becomes C and 9
        // stays, giving ABC9.
        QTest::newRow("mixed") << "aBxc9" << "ABC9";
    }
    void hexTyping() {
        QFETCH(QString, keys);
        QFETCH(QString, text);
        HexColorField field(Qt::black, {}, 70);
        field.lineEdit()->clear();
        QTest::keyClicks(field.lineEdit(), keys);
        QCOMPARE(field.text(), text);
    }

    void hexPasteFiltersAndKeepsCursor() {
        HexColorField field(Qt::black, {}, 70);
        QLineEdit *line = field.lineEdit();
        line->setText(QStringLiteral("ABC"));
        line->setCursorPosition(1);
        // Only the d survives the filter and is raised to D, landing after the A. The cursor must
        // move by the one character kept, from 1 to 2, and not by the three inserted.
        line->insert(QStringLiteral("x-d"));
        QCOMPARE(field.text(), QStringLiteral("ADBC"));
        QCOMPARE(line->cursorPosition(), 2);
    }

    void hexStartsAsColorAndFollowsOnlyNewColor() {
        HexColorField field(QColor(0x12, 0xab, 0xef), {}, 70);
        QCOMPARE(field.text(), QStringLiteral("12ABEF"));
        // The two digits stay as they are because the field is not left, so no completion to six
        // digits takes place.
        field.lineEdit()->setText(QStringLiteral("00"));
        field.setColor(QColor(0x12, 0xab, 0xef)); // the same colour leaves the typed text
        QCOMPARE(field.text(), QStringLiteral("00"));
        field.setColor(QColor(0xff, 0, 0x01));
        QCOMPARE(field.text(), QStringLiteral("FF0001"));
    }

    void leavingWithoutEditReportsSameColorLater() {
        Reports reports;
        // The controller and the parent are null here, which is enough for a test that never opens
        // the colour panel.
        RgbColorEditor editor(RgbColor{0x10, 0x20, 0x30}, reports.callback(), nullptr, nullptr);
        focusOut(editor.hexField()->lineEdit());
        QVERIFY(reports.colors.isEmpty());
        // Leaving the field starts the delay even though nothing was typed, and the unchanged
        // colour is reported when it ends.
        QVERIFY(editor.isReportPending());
        QTRY_COMPARE(reports.colors.size(), 1);
        QCOMPARE(reports.colors[0], (RgbColor{0x10, 0x20, 0x30}));
    }

    void everyChangeRestartsTheDelay() {
        Reports reports;
        RgbColorEditor editor(RgbColor{0, 0, 0}, reports.callback(), nullptr, nullptr);
        QLineEdit *line = editor.hexField()->lineEdit();
        line->setText(QStringLiteral("F00"));
        focusOut(line);
        // F00 is completed to FF0000. The editor's own colour and its swatch follow at once; only
        // the report to the owner is delayed.
        QCOMPARE(editor.color(), (RgbColor{255, 0, 0}));
        QCOMPARE(editor.swatch()->color(), QColor(255, 0, 0));
        // The second change comes while the first still waits for its report, some time after it.
        const test::DelayWatch delay([&] { return editor.reportRemainingMs(); });
        const qint64 before = delay.runDown(RgbColorEditor::kReportDelayMs);
        QVERIFY(before >= 0);
        line->setText(QStringLiteral("00F"));
        focusOut(line);
        // A deadline later than the one noted before the second change shows that the delay was
        // started anew and not merely left running.
        QVERIFY2(delay.deadline() > before, "the delay did not start again");
        // One report arrives for two changes, and it carries the later colour: red is replaced by
        // blue before it was ever sent.
        QTRY_COMPARE(reports.colors.size(), 1);
        QCOMPARE(reports.colors[0], (RgbColor{0, 0, 255}));
        QVERIFY(!editor.isReportPending()); // nothing more to report
        QCOMPARE(reports.colors.size(), 1);
    }

    void changeBeforeCloseIsNotReported() {
        Reports reports;
        auto *editor = new RgbColorEditor(RgbColor{0, 0, 0}, reports.callback(), nullptr, nullptr);
        editor->hexField()->lineEdit()->setText(QStringLiteral("ABCDEF"));
        focusOut(editor->hexField()->lineEdit());
        // Confirms that a report really is waiting, since otherwise the silence checked at the end
        // would prove nothing.
        QVERIFY(editor->isReportPending());
        delete editor;
        // Another editor's change, made after the delete: its report comes after the deleted one's would have.
        Reports later;
        RgbColorEditor next(RgbColor{0, 0, 0}, later.callback(), nullptr, nullptr);
        next.hexField()->lineEdit()->setText(QStringLiteral("123456"));
        focusOut(next.hexField()->lineEdit());
        QTRY_COMPARE(later.colors.size(), 1);
        QVERIFY(reports.colors.isEmpty());
    }

    void pendingChangeSurvivesAnEqualConfiguration() {
        Reports reports;
        RgbColorEditor editor(RgbColor{1, 2, 3}, reports.callback(), nullptr, nullptr);
        editor.hexField()->lineEdit()->setText(QStringLiteral("FFFFFF"));
        focusOut(editor.hexField()->lineEdit());
        // The editor compares with the colour it was last given, not with the one it shows. 1, 2,
        // 3 is what it was built with, so the call leaves the edited white and its pending report
        // alone, whereas 4, 5, 6 further down is new and replaces the colour.
        editor.setColor(RgbColor{1, 2, 3}); // the parent rebuilt with its old colour
        QCOMPARE(editor.color(), (RgbColor{255, 255, 255}));
        QTRY_COMPARE(reports.colors.size(), 1);
        QCOMPARE(reports.colors[0], (RgbColor{255, 255, 255}));
        editor.setColor(RgbColor{4, 5, 6});
        QCOMPARE(editor.color(), (RgbColor{4, 5, 6}));
        QCOMPARE(editor.hexField()->text(), QStringLiteral("040506"));
    }

    void wheelDragReportsLastColorOnce() {
        Window w;
        ToolPanelController controller;
        Reports reports;
        // Allocated on the heap because the page, as its parent, deletes it.
        auto *editor = new RgbColorEditor(RgbColor{255, 255, 255}, reports.callback(), &controller, w.page);
        w.page->layout()->addWidget(editor);
        w.show();
        QTRY_VERIFY(editor->toolPanelBuilder()->followsWindow()); // the anchor is measured after the first frame
        QTest::mouseClick(editor->swatch(), Qt::LeftButton);
        // The panel does not have to exist as soon as the click returns, so its creation and then
        // its visibility are waited for.
        QTRY_VERIFY(editor->colorPanel() != nullptr);
        ColorPanel *panel = editor->colorPanel();
        QTRY_VERIFY(panel->isVisible());
        QCOMPARE(editor->toolPanelBuilder()->panel()->size(), QSize(200, 250));
        ColorWheel *wheel = panel->wheel();
        const QPointF c = QRectF(wheel->rect()).center();
        // The radius is half the shorter side less a margin of 4, and the offsets below are
        // fractions of it, so the positions stay within the wheel at whatever size the panel gives
        // it.
        const double r = std::min(wheel->width(), wheel->height()) / 2.0 - 4;
        drag(wheel, Qt::LeftButton, QEvent::MouseButtonPress, c + QPointF(r * 0.5, 0));
        drag(wheel, Qt::LeftButton, QEvent::MouseMove, c + QPointF(0, -r * 0.7));
        const QPointF last = c + QPointF(0, r * 0.99);
        drag(wheel, Qt::LeftButton, QEvent::MouseMove, last);
        drag(wheel, Qt::NoButton, QEvent::MouseButtonRelease, last);
        // The expected colour comes from the wheel's own pick(), so this checks how a colour
        // travels from wheel to editor, hex field and report, not the mapping from position to
        // colour.
        const QColor expected = wheel->pick(last).toRgb();
        QCOMPARE(editor->color(), RgbColorConversion::fromColor(expected));
        QCOMPARE(editor->hexField()->text(), ColorConversion::toHex(expected));
        // The press and both moves changed the colour, yet nothing has been sent; the one report
        // that follows holds the last position's colour.
        QVERIFY(reports.colors.isEmpty());
        QTRY_COMPARE(reports.colors.size(), 1);
        QCOMPARE(reports.colors[0], RgbColorConversion::fromColor(expected));
        QVERIFY(!editor->isReportPending()); // nothing more to report
        QCOMPARE(reports.colors.size(), 1);
    }

    void panelReportsAtOnceAndKeepsHsvForEqualColor() {
        QList<QColor> reported;
        ColorPanel panel(QColor(255, 0, 0), [&](const QColor &c) { reported.append(c); });
        panel.resize(200, 215);
        const QPointF middle(panel.slider()->width() / 2.0, 15);
        const QColor picked = panel.slider()->pick(middle);
        drag(panel.slider(), Qt::LeftButton, QEvent::MouseButtonPress, middle);
        // Unlike the RGB editor, the panel calls back during the press itself, so no waiting is
        // needed.
        QCOMPARE(reported.size(), 1);
        QCOMPARE(reported[0], picked.toRgb());
        QCOMPARE(reported[0].alpha(), 255);
        QCOMPARE(panel.swatch()->color(), picked.toRgb());
        QCOMPARE(panel.hexField()->text(), ColorConversion::toHex(picked.toRgb()));
        const QColor hsv = panel.hsvColor();
        // Red is the colour the panel was built with, so passing it again must not reset the
        // picked HSV value. Blue differs and therefore replaces it.
        panel.setColor(QColor(255, 0, 0)); // the configuration's colour is unchanged
        QCOMPARE(panel.hsvColor(), hsv);
        panel.setColor(QColor(0, 0, 255));
        QCOMPARE(panel.hsvColor(), QColor(0, 0, 255).toHsv());
    }

    void schemePreviewShowsSixRolesWithoutCustom() {
        // The entries put wash before primary, while the boxes show primary first and wash last,
        // so the order comes from the preview. The custom entry gets no box, and the four roles
        // left out of the scheme appear black.
        const EffectColorScheme scheme(
            QStringLiteral("s"), QStringLiteral("S"),
            EffectColorScheme::Roles::fromEntries({{ColorRole::custom, RgbColor{9, 9, 9}},
                                                   {ColorRole::wash, RgbColor{0, 0, 255}},
                                                   {ColorRole::primary, RgbColor{255, 0, 0}}}));
        ColorSchemePreview preview(scheme);
        const auto boxes = preview.boxes();
        QCOMPARE(boxes.size(), 6);
        const QList<QColor> expected{QColor(255, 0, 0), Qt::black, Qt::black, Qt::black, Qt::black, QColor(0, 0, 255)};
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(boxes[i]->color(), expected[i]);
            QCOMPARE(boxes[i]->shape(), ColorBoxShape::circle);
            QCOMPARE(boxes[i]->size(), QSize(15, 15));
        }
    }

    void selectableBoxShowsSelection_data() {
        QTest::addColumn<bool>("selected");
        QTest::newRow("selected") << true;
        QTest::newRow("not selected") << false;
    }
    void selectableBoxShowsSelection() {
        QFETCH(bool, selected);
        int taps = 0;
        QWidget holder;
        holder.setAutoFillBackground(true);
        QPalette pal = holder.palette();
        // A black holder makes an unselected box recognisable, as its corner then shows the
        // holder's colour.
        pal.setColor(QPalette::Window, Qt::black);
        holder.setPalette(pal);
        auto *box = new SelectableColorBox(QColor(0, 255, 0), selected, [&] { ++taps; }, &holder);
        holder.resize(40, 40);
        holder.show();
        QVERIFY(QTest::qWaitForWindowExposed(&holder));
        const QImage image = holder.grab().toImage();
        // One pixel in from the box's corner lies outside the coloured swatch, so it shows the
        // selection background if there is one, while the centre is green in both cases.
        const QColor corner = image.pixelColor(box->geometry().topLeft() + QPoint(1, 1));
        QCOMPARE(corner, selected ? AppTheme::backgroundColorL2() : QColor(Qt::black));
        const QPoint centre = box->geometry().center();
        QCOMPARE(image.pixelColor(centre), QColor(0, 255, 0));
        QTest::mouseClick(box, Qt::LeftButton);
        QCOMPARE(taps, 1);
    }
};

// Creates the QApplication that widgets need and runs the slots. The moc include below is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(ColorControlsTest)
#include "color_controls_test.moc"
