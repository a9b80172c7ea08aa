// Tool panels on the tool-panel layer of a host that sits under a 35-high title bar.
#include "shell_test_support.h"
#include "widgets/overlay_host.h"
#include "widgets/tool_panel.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include "../waits.h"
#include <QVBoxLayout>

using namespace gl;

namespace {

// Places draggable panels over a page and checks where they open, how far they can be moved and
// when they close. The fixture stacks a title strip and an overlay host in an 800 by 600 window,
// which leaves the host 800 by 565, and returns only once every builder has measured its anchor.
// Tests then open a panel through its anchor or a controller and compare its position in host
// coordinates. Dragging goes through mouse events sent to the panel's own title bar.
struct Page {
    QWidget window;
    OverlayHost *host;
    QWidget *page;
    QList<ToolPanelBuilder *> builders;

    // Anchor i stands 100 * i to the right of anchorAt, so with the default place two anchors are
    // at x 50 and 150. Without bounds the builder gets a null bounds widget and its panel is not
    // clamped.
    explicit Page(bool withBounds = true, QPoint anchorAt = {50, 60}, int anchors = 1) {
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto *title = new QWidget(&window);
        title->setFixedHeight(35);
        column->addWidget(title);
        host = new OverlayHost(&window);
        column->addWidget(host, 1);
        page = new QWidget;
        host->pushPage(page);
        for (int i = 0; i < anchors; ++i) {
            auto *b = new ToolPanelBuilder(
                QStringLiteral("Colour %1").arg(i), [](QWidget *p) -> QWidget * { return new QLabel(QStringLiteral("content"), p); },
                [](QWidget *p) -> QWidget * {
                    auto *a = new QLabel(QStringLiteral("anchor"), p);
                    a->setFixedSize(40, 20);
                    return a;
                },
                withBounds ? page : nullptr, 200, 250, page);
            b->move(anchorAt + QPoint(100 * i, 0));
            b->resize(40, 20);
            builders.append(b);
        }
        window.resize(800, 600);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        // Measured after the first frame.
        QTRY_VERIFY(std::all_of(builders.begin(), builders.end(), [](auto *b) { return b->followsWindow(); }));
    }
    ToolPanelBuilder *b(int i = 0) const { return builders[i]; }
    void drag(ToolPanelBuilder *builder, QPoint by) {
        // Synthetic events with exact global positions: the pointer itself is not moved.
        QWidget *bar = builder->panel()->titleBar();
        // The global start is taken once, before the press. The bar moves along with the panel
        // during the drag, so mapping again later would add the panel's own movement to the
        // distance.
        const QPoint local(60, 17), global = bar->mapToGlobal(local);
        auto send = [bar](QEvent::Type type, QPoint l, QPoint g, Qt::MouseButtons buttons) {
            QMouseEvent e(type, QPointF(l), QPointF(g), Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(bar, &e);
        };
        send(QEvent::MouseButtonPress, local, global, Qt::LeftButton);
        // A halfway step comes first, so the drag is made of several moves and the panel must end
        // at the full distance, not at the sum of the steps.
        send(QEvent::MouseMove, local + by / 2, global + by / 2, Qt::LeftButton);
        send(QEvent::MouseMove, local + by, global + by, Qt::LeftButton);
        // Qt reports the buttons still held after the event, hence none on release.
        send(QEvent::MouseButtonRelease, local + by, global + by, Qt::NoButton);
    }
};

} // namespace

class ToolPanelTest : public QObject {
    Q_OBJECT

private slots:
    void opensBelowItsAnchorAtTheAnchorsWindowPosition() {
        Page p;
        ToolPanel::of(p.b()->anchor()).show();
        // The anchor is at (50, 60) on the page, and the title strip above the host makes that
        // (50, 95) in the window.
        QVERIFY(p.b()->isPanelShown());
        // The anchor's window coordinates used as host coordinates: 35 lower on screen.
        QCOMPARE(p.b()->position(), QPointF(50, 95));
        QCOMPARE(p.b()->panel()->geometry(), QRect(50, 95, 200, 250));
        // The panel belongs to the host's layer and not to the page or the anchor.
        QCOMPARE(p.b()->panel()->parentWidget(), p.host);
        QCOMPARE(p.b()->panel()->titleBar()->height(), 35);
    }

    void clamping_data() {
        QTest::addColumn<QRectF>("bounds");
        QTest::addColumn<QPointF>("offset");
        QTest::addColumn<QPointF>("expected");
        // Spans x 10 to 610 and y 20 to 420. A panel of 200 by 250 can thus have its left edge at
        // most at 610 - 200 = 410 and its top at most at 420 - 250 = 170.
        const QRectF b(10, 20, 600, 400);
        QTest::newRow("inside") << b << QPointF(100, 100) << QPointF(100, 100);
        QTest::newRow("past left and top") << b << QPointF(-50, -50) << QPointF(10, 20);
        QTest::newRow("past right and bottom") << b << QPointF(900, 900) << QPointF(410, 170);
        // No position fits here: the right limit would be 160 - 200 = -40, left of the area's own
        // edge. The left and top edges win.
        QTest::newRow("bounds narrower and lower than the panel") << QRectF(10, 20, 150, 100) << QPointF(90, 90)
                                                                  << QPointF(10, 20);
    }
    void clamping() {
        QFETCH(QRectF, bounds);
        QFETCH(QPointF, offset);
        QFETCH(QPointF, expected);
        Page p;
        auto *area = new QWidget(p.page);
        area->setGeometry(bounds.toRect());
        // The content builder is empty because this panel is never opened; only the clamping is
        // asked for.
        auto *b = new ToolPanelBuilder(QStringLiteral("t"), {}, [](QWidget *w) -> QWidget * { return new QWidget(w); }, area,
                                       200, 250, p.page);
        // The fixture waits only for its own builders, so this later one is measured by hand.
        b->measure();
        QCOMPARE(b->clampPosition(offset), expected);
    }

    void draggingStopsAtTheEdges() {
        Page p;
        ToolPanel::of(p.b()->anchor()).show();
        p.drag(p.b(), QPoint(30, 40));
        // 50 + 30 and 95 + 40.
        QCOMPARE(p.b()->position(), QPointF(80, 135));
        p.drag(p.b(), QPoint(2000, 2000));
        // The host is 600 - 35 = 565 high, so the lowest top is 315.
        QCOMPARE(p.b()->position(), QPointF(800 - 200, 565 - 250));
        p.drag(p.b(), QPoint(-3000, -3000));
        QCOMPARE(p.b()->position(), QPointF(0, 0));
    }

    void shrinkingTheWindowPullsThePanelBackInside() {
        Page p;
        ToolPanel::of(p.b()->anchor()).show();
        p.drag(p.b(), QPoint(2000, 2000));
        QCOMPARE(p.b()->position(), QPointF(600, 315));
        p.window.resize(700, 500);
        // The host is now 700 by 465: 700 - 200 = 500 and 465 - 250 = 215. The resize is handled
        // in a later turn, so the position is polled.
        QTRY_COMPARE(p.b()->position(), QPointF(500, 215));
        QCOMPARE(p.b()->panel()->pos(), QPoint(500, 215));
    }

    void theAnchorIsMeasuredOnlyAfterTheFirstFrameAndOnWindowResizes() {
        Page p;
        p.b()->move(300, 200); // moved for another reason: the old position stands
        ToolPanel::of(p.b()->anchor()).show();
        QCOMPARE(p.b()->position(), QPointF(50, 95));
        ToolPanel::of(p.b()->anchor()).hide();
        // Ten pixels of width are enough: any resize makes the builder measure its anchor again,
        // and 200 on the page becomes 235 in the window.
        p.window.resize(810, 600);
        QTRY_COMPARE(p.b()->anchorPosition(), QPointF(300, 235));
        ToolPanel::of(p.b()->anchor()).show();
        QCOMPARE(p.b()->position(), QPointF(300, 235));
    }

    void withoutBoundsThePanelOpensUnclamped() {
        Page p(false, QPoint(700, 500));
        ToolPanel::of(p.b()->anchor()).show();
        QVERIFY(!p.b()->bounds());
        // At this place the panel reaches to 900 by 785, well past the host, and is left there.
        QCOMPARE(p.b()->position(), QPointF(700, 535));
    }

    void closeButtonHidesAndTheNextShowReturnsToTheAnchor() {
        Page p;
        ToolPanel::of(p.b()->anchor()).show();
        p.drag(p.b(), QPoint(100, 100));
        QTest::mouseClick(p.b()->panel()->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(!p.b()->isPanelShown());
        QCOMPARE(p.b()->position(), QPointF(150, 195)); // kept while hidden
        ToolPanel::of(p.b()->anchor()).show();
        // The dragged position is not remembered across a show.
        QCOMPARE(p.b()->position(), QPointF(50, 95));
    }

    void controllerKeepsAtMostOnePanelOpen() {
        Page p(true, {50, 60}, 2);
        ToolPanelController controller;
        controller.hide(); // nothing shown: nothing happens
        QVERIFY(!controller.current());
        controller.show(p.b(0)->anchor());
        QVERIFY(p.b(0)->isPanelShown());
        // Showing the second panel has to close the first without a call to hide().
        controller.show(p.b(1)->anchor());
        QVERIFY(!p.b(0)->isPanelShown());
        QVERIFY(p.b(1)->isPanelShown());
        QCOMPARE(controller.current(), p.b(1)->toolPanel());
        controller.hide();
        QVERIFY(!p.b(1)->isPanelShown());
        QVERIFY(!controller.current());
    }

    void thePanelGoesWithItsAnchor() {
        Page p;
        ToolPanel::of(p.b()->anchor()).show();
        // The panel is a child of the host, so deleting the builder does not remove it through
        // Qt's ownership. The QPointer turns null only if the builder takes its panel down itself.
        QPointer<QWidget> panel = p.b()->panel();
        // Taken out of the list as it is deleted, so the fixture keeps no dangling pointer.
        delete p.builders.takeFirst();
        QVERIFY(panel.isNull());
    }
};

QTEST_MAIN(ToolPanelTest)
#include "tool_panel_test.moc"
