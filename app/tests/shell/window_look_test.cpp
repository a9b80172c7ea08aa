// What a user sees of the window frame, read from the pixels of the drawn widgets:
// the title bar and its caption buttons, and the navigation rail.
#include "shell_test_support.h"
#include "widgets/navigation_rail.h"
#include "widgets/title_bar.h"

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include "../waits.h"
#include <QVBoxLayout>

using namespace gl;

namespace {

QImage shot(QWidget *w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

// The brightest pixel of an area: the colour of a glyph drawn on a darker ground.
QColor brightest(const QImage &image, QRect area) {
    QColor best(Qt::black);
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.lightness() > best.lightness()) best = c;
        }
    return best;
}

// The part of the title bar's picture that a button covers (a button alone is drawn
// without the bar behind it).
QImage inBar(TitleBar *bar, QWidget *button) {
    return shot(bar).copy(QRect(button->mapTo(bar, QPoint(0, 0)), button->size()));
}

bool near(QColor a, QColor b, int tolerance = 2) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

#define VERIFY_COLOR(actual, expected)                                                                     \
    QVERIFY2(near(actual, expected), qPrintable(QStringLiteral("%1, expected %2").arg((actual).name(), (expected).name())))

struct Window {
    QWidget window;
    TitleBar *bar;
    explicit Window() {
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        bar = new TitleBar(&window);
        column->addWidget(bar);
        column->addStretch();
        window.resize(700, 300);
        window.show();
    }
};

void hover(QWidget *w, bool pressed) {
    const QPointF at = QRectF(w->rect()).center();
    QEnterEvent enter(at, w->mapTo(w->window(), at), w->mapToGlobal(at));
    QApplication::sendEvent(w, &enter);
    if (pressed) QTest::mousePress(w, Qt::LeftButton, {}, at.toPoint());
}

} // namespace

class WindowLookTest : public QObject {
    Q_OBJECT

private slots:
    // The bar is 0xFF282828; the icons are grey until the application first reports its
    // state, then white while it is active and grey again when it is not.
    void titleBarAndIconColoursFollowTheLifecycle() {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        WindowButtons *buttons = w.bar->buttons();
        QVERIFY(!buttons->lifecycleState());
        QImage bar = shot(w.bar);
        QCOMPARE(bar.height(), 35);
        VERIFY_COLOR(bar.pixelColor(bar.width() / 2, 2), QColor(0x28, 0x28, 0x28));
        for (WindowButton *b : {buttons->minimizeButton(), buttons->maximizeButton(), buttons->closeButton()}) {
            const QImage button = inBar(w.bar, b);
            VERIFY_COLOR(brightest(button, button.rect()), QColor(0x77, 0x77, 0x77));
        }

        buttons->setLifecycleState(Qt::ApplicationActive);
        for (WindowButton *b : {buttons->minimizeButton(), buttons->maximizeButton(), buttons->closeButton()}) {
            const QImage button = inBar(w.bar, b);
            VERIFY_COLOR(brightest(button, button.rect()), QColor(Qt::white));
        }
        buttons->setLifecycleState(Qt::ApplicationInactive);
        const QImage close = inBar(w.bar, buttons->closeButton());
        VERIFY_COLOR(brightest(close, close.rect()), QColor(0x77, 0x77, 0x77));
    }

    void captionButtonsHoverAndPress_data() {
        QTest::addColumn<int>("which"); // 0 minimise, 1 maximise, 2 close
        QTest::addColumn<bool>("pressed");
        QTest::addColumn<QColor>("background");
        QTest::newRow("minimise hovered") << 0 << false << QColor(0x44, 0x44, 0x44);
        QTest::newRow("minimise pressed") << 0 << true << QColor(0x66, 0x66, 0x66);
        QTest::newRow("maximise hovered") << 1 << false << QColor(0x44, 0x44, 0x44);
        QTest::newRow("close hovered") << 2 << false << QColor(0xD3, 0x2F, 0x2F);
        QTest::newRow("close pressed") << 2 << true << QColor(0xB7, 0x1C, 0x1C);
    }
    void captionButtonsHoverAndPress() {
        QFETCH(int, which);
        QFETCH(bool, pressed);
        QFETCH(QColor, background);
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        WindowButtons *buttons = w.bar->buttons();
        WindowButton *b = std::array{buttons->minimizeButton(), buttons->maximizeButton(), buttons->closeButton()}[which];
        hover(b, pressed);
        const QImage image = inBar(w.bar, b);
        VERIFY_COLOR(image.pixelColor(2, 2), background);
        // The glyph on it is white when hovered, 0xFFF0F0F0 when pressed.
        VERIFY_COLOR(brightest(image, image.rect()), pressed ? QColor(0xF0, 0xF0, 0xF0) : QColor(Qt::white));
        if (pressed) QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(-5, -5)); // let go outside: no click
    }

    // A double click in the move area maximises and restores; the middle button keeps
    // what it showed until its row is rebuilt.
    void doubleClickMaximisesAndRestores() {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        WindowMoveArea *area = w.bar->moveArea();
        WindowButton *middle = w.bar->buttons()->maximizeButton();
        QCOMPARE(middle->kind(), WindowButton::Kind::maximize);
        QTest::mouseDClick(area, Qt::LeftButton, {}, QPoint(30, 15));
        QTRY_VERIFY(w.window.windowState() & Qt::WindowMaximized);
        QCOMPARE(middle->kind(), WindowButton::Kind::maximize);
        w.bar->buttons()->rebuild();
        QCOMPARE(middle->kind(), WindowButton::Kind::restore);
        QTest::mouseDClick(area, Qt::LeftButton, {}, QPoint(30, 15));
        QTRY_VERIFY(!(w.window.windowState() & Qt::WindowMaximized));
        w.bar->buttons()->rebuild();
        QCOMPARE(middle->kind(), WindowButton::Kind::maximize);
    }

    // The rail: 0xFF282828, white labels, the selected destination on a rounded white 30 %
    // indicator, the others on the bare rail.
    void railLook() {
        QWidget window;
        QList<AppRailItem> items;
        for (const char *label : {"Scenes", "Library", "Settings"})
            items.append(AppRailItem{0xe3a8, QString::fromLatin1(label), [](QWidget *parent) { return new QWidget(parent); }});
        auto *rail = new NavigationRail(items, 1, &window);
        rail->resize(72, 400);
        window.resize(200, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage image = shot(rail);
        VERIFY_COLOR(image.pixelColor(1, image.height() - 2), QColor(0x28, 0x28, 0x28));
        const QColor indicator(0x68, 0x68, 0x68); // white at 30 % over the rail
        for (int i = 0; i < 3; ++i) {
            const QRect pill = rail->indicatorRect(i);
            const QColor inPill = image.pixelColor(pill.left() + 6, pill.center().y());
            if (i == 1) VERIFY_COLOR(inPill, indicator);
            else VERIFY_COLOR(inPill, QColor(0x28, 0x28, 0x28));
            // Rounded: the very corner of the indicator is the rail's colour.
            if (i == 1) VERIFY_COLOR(image.pixelColor(pill.left(), pill.top()), QColor(0x28, 0x28, 0x28));
            // The label below the icon is white, selected or not.
            const QRect destination = rail->destinationRect(i);
            const QRect label(destination.left(), pill.bottom() + 2, destination.width(), destination.bottom() - pill.bottom() - 2);
            const QColor text = brightest(image, label);
            QVERIFY2(near(text, Qt::white, 6), qPrintable(text.name())); // antialiased text: nearly white
        }
    }
};

QTEST_MAIN(WindowLookTest)
#include "window_look_test.moc"
