// The app-event hub and the status overlay, fed by a stream of the test and a scripted engine.
#include "data/app_events.h"
#include "scripted_engine_api.h"
#include "shell_test_support.h"
#include "shell/status_widget.h"
#include "widgets/overlay_host.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolTip>
#include "../waits.h"
#include <QVBoxLayout>

using namespace gl;

namespace {

// Drives an event hub and a status overlay inside a real window, with the test supplying both the
// events and the engine's answers. The Overlay fixture registers those answers before it builds
// the widget, then the tests push events into the stream and poll the box until it shows the
// result. The engine lambdas read the fixture's fields when they are called, so a test can change
// an answer after construction. The status answer waits at a gate until the test opens it, while
// device answers come at once. Events arrive a turn of the event loop later, hence the polling
// comparisons.
EngineStatus errorStatus(EngineError e) { return EngineStatus_Error{std::move(e)}; }

// The hub with a stream of the test, the overlay below it, a dialog host inside.
struct Overlay {
    // Declared before the window, so it is destroyed after it and the status widget never outlives
    // the engine.
    test::ScriptedEngineApi engine;
    QWidget window;
    EngineStream<AppEvent> stream;
    AppEvents *hub;
    StatusWidget *status;
    OverlayHost *host;
    // Holds back the answer to the status read until a test opens it, which lets a test send
    // events while that read is still pending.
    test::Gate statusRead;
    // Fetched only after the gate opens, so a test may set it at any time before it calls
    // statusRead.open().
    EngineStatus readStatus = EngineStatus_Running{};
    QStringList devices{QStringLiteral("Line In")};
    // Both the count of reads and the index of the next name in devices.
    int deviceReads = 0;

    Overlay() {
        hub = new AppEvents(&window, stream);
        engine.answer(&EngineApi::apiEngineStatusGetEngineStatus, [this]() -> QCoro::Task<EngineStatus> {
            co_await statusRead.wait();
            co_return readStatus;
        });
        engine.answer(&EngineApi::apiAudioAudioDevice, [this]() -> QCoro::Task<AudioConfig> {
            // The last name repeats once the list is used up: with two names, reads 0, 1 and 2
            // give names 0, 1 and 1. For an empty list the index is -1 and value() returns an
            // empty string.
            const QString name = devices.value(std::min<int>(deviceReads++, devices.size() - 1));
            co_return AudioConfig(name, name, makeSharedList<Channel>());
        });
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        status = new StatusWidget(&window);
        layout->addWidget(status);
        host = new OverlayHost(status);
        // The host becomes the content under the status box, so its pages and dialogs share the
        // window with the box.
        status->setChild(host);
        window.resize(800, 600);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
    }
    // Only queues the event: the listeners run in a later turn of the event loop, so a caller has
    // to poll for the effect.
    void send(AppEvent e) { stream.state()->add(std::move(e)); }
    StatusBox *box() const { return status->statusBox(); }
};

} // namespace

class StatusOverlayTest : public QObject {
    Q_OBJECT

private slots:
    void hubDeliversOneTurnLaterInOrderToEveryListener() {
        QWidget root;
        EngineStream<AppEvent> stream;
        AppEvents hub(&root, stream);
        QList<int64_t> a, b;
        // The second context lives on the heap so that it can be deleted in the middle of the
        // test, while the first stays alive throughout.
        QObject contextA, *contextB = new QObject;
        hub.listen(&contextA, [&](const AppEvent &e) { a.append(std::get<AppEvent_SceneChanged>(e).field0); });
        hub.listen(contextB, [&](const AppEvent &e) { b.append(std::get<AppEvent_SceneChanged>(e).field0); });
        stream.state()->add(AppEvent_SceneChanged{1});
        stream.state()->add(AppEvent_SceneChanged{2});
        QTRY_COMPARE(a, (QList<int64_t>{1, 2}));
        // Compared without waiting: once the first listener has both events, the second must have
        // them too.
        QCOMPARE(b, (QList<int64_t>{1, 2}));
        delete contextB; // a listener whose context is gone hears nothing more
        // Cancelled before the next event is sent, so -1 must never reach the list. The first
        // subscription shares the same context and still has to deliver the 3, which shows that
        // cancelling ends one subscription and not all those of its context.
        auto sub = hub.listen(&contextA, [&](const AppEvent &) { a.append(-1); });
        sub.cancel();
        stream.state()->add(AppEvent_SceneChanged{3});
        QTRY_COMPARE(a, (QList<int64_t>{1, 2, 3}));
        QCOMPARE(b.size(), 2);
        // A stream error ends the stream; listeners are not told of it.
        stream.state()->addError(std::make_exception_ptr(std::runtime_error("engine gone")));
        // Added after the error has ended the stream, so the 4 must be dropped.
        stream.state()->add(AppEvent_SceneChanged{4});
        QVERIFY(stream.state()->ended());
        QCoreApplication::processEvents(); // the turn a delivery would take
        QCOMPARE(a.size(), 3);
    }

    void statusIconFollowsTheEngineStatus_data() {
        // Index into the statuses array of the test function; the rows and that array have to keep
        // the same order.
        QTest::addColumn<int>("which");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("stopped") << 0 << int(StatusBox::Icon::pause) << QString();
        QTest::newRow("running") << 1 << int(StatusBox::Icon::none) << QString();
        QTest::newRow("audio device not found") << 2 << int(StatusBox::Icon::powerOff)
                                                << QStringLiteral("Audio device not connected.");
        QTest::newRow("unexpected error") << 3 << int(StatusBox::Icon::error) << QStringLiteral("device busy");
    }
    void statusIconFollowsTheEngineStatus() {
        QFETCH(int, which);
        QFETCH(int, icon);
        QFETCH(QString, tooltip);
        const EngineStatus statuses[] = {EngineStatus_Stopped{}, EngineStatus_Running{},
                                         errorStatus(EngineError_AudioDeviceNotFound{}),
                                         errorStatus(EngineError_Unexpected{QStringLiteral("device busy")})};
        Overlay o;
        // Every row starts from the pause icon. A new box shows no icon, so without this step the
        // running row would pass before its event had arrived. Opening the gate here also gets the
        // initial read out of the way, so it cannot overwrite the status sent next.
        o.readStatus = EngineStatus_Stopped{};
        o.statusRead.open();
        QTRY_COMPARE(int(o.box()->icon()), int(StatusBox::Icon::pause));
        o.send(AppEvent_EngineStatusChanged{statuses[which]});
        QTRY_COMPARE(int(o.box()->icon()), icon);
        QCOMPARE(o.box()->iconToolTip(), tooltip);
        // The icon's holder stays in place for every status; its inner widget is what gets hidden
        // when there is no icon.
        QCOMPARE(o.box()->iconWidget()->findChild<QWidget *>()->isVisible(), icon != int(StatusBox::Icon::none));

        // Hovering shows the kit's tooltip above the icon, or none.
        QWidget *iconWidget = o.box()->iconWidget();
        const QPoint centre = iconWidget->rect().center();
        // Sent directly, so the test neither moves the pointer nor waits for the tooltip delay.
        QHelpEvent hover(QEvent::ToolTip, centre, iconWidget->mapToGlobal(centre));
        QApplication::sendEvent(iconWidget, &hover);
        if (tooltip.isEmpty()) {
            QVERIFY(!QToolTip::isVisible());
        } else {
            QTRY_VERIFY(QToolTip::isVisible());
            QCOMPARE(QToolTip::text(), tooltip);
            // QToolTip does not expose its widget, so the visible tip is found among the top-level
            // windows by the class name Qt uses internally.
            QWidget *tip = nullptr;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->inherits("QTipLabel") && w->isVisible()) tip = w;
            QVERIFY(tip);
            QVERIFY2(tip->geometry().bottom() < iconWidget->mapToGlobal(QPoint(0, 0)).y(), "the tooltip sits above the icon");
            QToolTip::hideText();
        }
    }

    // The gate stays closed at first, so the status read is pending while the Stopped event
    // arrives and shows the pause icon. When the read completes with Running, its answer wins over
    // the earlier event and the icon goes away.
    void noIconBeforeTheFirstStatusAndTheReadReplacesEarlierEvents() {
        Overlay o;
        QCOMPARE(int(o.box()->icon()), int(StatusBox::Icon::none));
        o.readStatus = EngineStatus_Running{};
        QTRY_COMPARE(o.hub->listenerCount(), 1); // the overlay subscribes after the first frame
        o.send(AppEvent_EngineStatusChanged{EngineStatus_Stopped{}});
        QTRY_COMPARE(int(o.box()->icon()), int(StatusBox::Icon::pause));
        o.statusRead.open();
        QTRY_COMPARE(int(o.box()->icon()), int(StatusBox::Icon::none));
    }

    void everyEventRereadsTheAudioDevice() {
        Overlay o;
        // The first name equals the fixture's default, because the first read may already have
        // happened while the constructor waited for the window.
        o.devices = {QStringLiteral("Line In"), QStringLiteral("USB Microphone")};
        QTRY_COMPARE(o.box()->deviceText(), QStringLiteral("Line In"));
        QTRY_COMPARE(o.hub->listenerCount(), 1);
        // An event that has nothing to do with audio, to show that the device is read again
        // whatever the event is.
        o.send(AppEvent_FixtureDeviceHealthChanged{QStringLiteral("strip")});
        QTRY_COMPARE(o.box()->deviceText(), QStringLiteral("USB Microphone"));
        // Exactly one read at the start and one for the event.
        QCOMPARE(o.deviceReads, 2);
    }

    void withoutADeviceItShowsInitializingAndLongNamesAreElided() {
        {
            test::ScriptedEngineApi engine; // no device yet
            engine.fails(&EngineApi::apiAudioAudioDevice, EngineCallError(QStringLiteral("no device")));
            engine.returns(&EngineApi::apiEngineStatusGetEngineStatus, EngineStatus_Running{});
            QWidget w;
            StatusWidget status(&w);
            // Checked before the event loop has run, so this is the text the box starts with.
            QCOMPARE(status.statusBox()->deviceText(), QStringLiteral("Initializing..."));
        }
        Overlay o;
        const QString longName = QStringLiteral("A very long audio interface name that cannot fit the box");
        o.box()->setDeviceName(longName);
        const QString shown = o.box()->deviceLabel()->text();
        // U+2026 is the ellipsis that elided text ends with.
        QVERIFY(shown.endsWith(QChar(0x2026)));
        QVERIFY(shown.size() < longName.size());
    }

    // The box lies above every page and dialog: what lies beneath it gets the clicks, but for
    // the icon, which keeps its tooltip.
    void clicksGoThroughTheBoxButNotThroughItsIcon() {
        Overlay o;
        o.readStatus = EngineStatus_Stopped{};
        o.statusRead.open();
        QTRY_COMPARE(int(o.box()->icon()), int(StatusBox::Icon::pause));
        auto *page = new QWidget;
        auto *beneath = new QPushButton(QStringLiteral("Beneath"), page);
        page->setMinimumSize(10, 10);
        o.host->pushPage(page);
        QTRY_VERIFY(beneath->isVisible());
        const QRect box(o.box()->mapTo(&o.window, QPoint(0, 0)), o.box()->size());
        // The button is given the box's place in page coordinates and reaches 5 pixels past it on
        // every side, 260 by 70 for a box of 250 by 60. Each point clicked below therefore has the
        // button beneath it.
        beneath->setGeometry(QRect(page->mapFrom(&o.window, box.topLeft()), box.size()).adjusted(-5, -5, 5, 5));
        QSignalSpy clicks(beneath, &QPushButton::clicked);
        // Taken while the icon is shown, since the same point is clicked again after the icon has
        // gone.
        const QPoint icon = o.box()->iconWidget()->mapTo(&o.window, o.box()->iconWidget()->rect().center());
        // The device text, the signal graph and the box's rounded corner.
        for (const QPoint at : {box.topLeft() + QPoint(30, 12), box.center() + QPoint(0, 15), box.topLeft() + QPoint(2, 2)})
            QTest::mouseClick(o.window.windowHandle(), Qt::LeftButton, {}, at);
        QTRY_COMPARE(clicks.size(), 3);
        QWidget *hovered = o.window.childAt(icon); // where the tooltip's hover goes
        QVERIFY(hovered == o.box()->iconWidget() || o.box()->iconWidget()->isAncestorOf(hovered));
        QTest::mouseClick(o.window.windowHandle(), Qt::LeftButton, {}, icon);
        // Without an icon its place takes no click either (the next click proves the one before went nowhere).
        o.send(AppEvent_EngineStatusChanged{EngineStatus_Running{}});
        QTRY_COMPARE(int(o.box()->icon()), int(StatusBox::Icon::none));
        QTest::mouseClick(o.window.windowHandle(), Qt::LeftButton, {}, icon);
        QTRY_COMPARE(clicks.size(), 4);
    }

    void boxSitsBottomLeftAboveDialogs() {
        Overlay o;
        QCOMPARE(o.box()->size(), QSize(250, 60));
        auto *dialogContent = new QWidget;
        dialogContent->setFixedSize(300, 200);
        o.host->openDialog(dialogContent);
        QTRY_VERIFY(dialogContent->isVisible());
        const QPoint topLeft = o.box()->mapTo(&o.window, QPoint(0, 0));
        // 20 from the left and 20 from the bottom: in the 600-high window the box's top is at 600
        // - 20 - 60 = 520.
        QCOMPARE(topLeft, QPoint(20, o.window.height() - 20 - 60));
        // Whatever the host raises stays below the box (which is drawn last, over the dialog's barrier).
        QWidget *barrier = o.host->openDialogs().value(0);
        QVERIFY(barrier);
        QVERIFY(o.box()->isVisible());
        QWidget *stack = o.box()->parentWidget();
        // Qt paints siblings in the order of the child list, so a later index means drawn on top.
        QVERIFY(stack->children().indexOf(o.box()) > stack->children().indexOf(o.host));
        o.window.resize(900, 700);
        QTRY_COMPARE(o.box()->mapTo(&o.window, QPoint(0, 0)), QPoint(20, 700 - 80));
    }
};

// The test class is declared in a .cpp, so the moc output has to be included after it for its
// Q_OBJECT code to be built.
QTEST_MAIN(StatusOverlayTest)
#include "status_overlay_test.moc"
