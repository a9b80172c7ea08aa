// The application object: start-up order, the window-size store, and the exit request.
#include "shell/app.h"
#include "data/app_nav.h"
#include "shell/home.h"
#include "pages/settings/about.h"
#include "pages/settings/settings.h"
#include "shell/status_widget.h"
#include "widgets/app_tabs.h"
#include "widgets/navigation_rail.h"
#include "widgets/overlay_host.h"
#include "data/cloud.h"
#include "data/license_registry.h"
#include "data/signal_data.h"
#include "scripted_engine_api.h"
#include "shell_test_support.h"
#include "../waits.h"

#include "l10n/app_localizations.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QCloseEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace gl;

namespace {

// The start-up and shutdown calls of one test, each answered when the test says; every
// other call goes to the real engine.
struct StartScript {
    // The answers below capture this object, so a test declares its script before the App: locals
    // are destroyed in reverse order, and the script then outlives the application that calls it.
    test::ScriptedEngineApi engine;
    // Each gate holds back one kind of call until the test opens it. A gate may also be opened
    // before the call arrives, and the call then passes straight through.
    test::Gate firstRead, secondRead, init, shutdown;
    UIConfig stored{900, 700};
    bool secondReadFails = false;
    bool shutdownFails = false;
    int reads = 0, shutdowns = 0;
    QList<UIConfig> writes;

    StartScript() {
        engine.answer(&EngineApi::apiUiUiConfigRead, [this]() -> QCoro::Task<UIConfig> {
            // The number is kept in a local because both reads can be waiting at the same time,
            // and by then the shared counter already stands at 2. The first read fills the
            // application's config, the second decides the size at which the window shows.
            const int n = ++reads;
            if (n == 1) co_await firstRead.wait();
            else {
                co_await secondRead.wait();
                if (secondReadFails) throw std::runtime_error("unreadable");
            }
            // The value is taken after the wait, so a test can still change it until it opens the
            // gate.
            co_return stored;
        });
        engine.answer(&EngineApi::apiUiUiConfigWrite, [this](const UIConfig &c) -> QCoro::Task<void> {
            // Writes are only recorded and answered at once. They never change the stored value,
            // so a later read would still give what the test put there.
            writes.append(c);
            co_return;
        });
        engine.answer(&EngineApi::apiInitializeInitializeEngine, [this]() -> QCoro::Task<void> { co_await init.wait(); });
        engine.answer(&EngineApi::apiInitializeShutdownEngine, [this]() -> QCoro::Task<void> {
            // Counted before the wait, so a test can see that shutdown was asked for while it is
            // still unanswered.
            ++shutdowns;
            co_await shutdown.wait();
            // The failure comes only once the gate is open. A test that wants it needs both the
            // flag and the opened gate; with the gate shut the call stays silent.
            if (shutdownFails) throw std::runtime_error("engine refused");
        });
    }
};

// A bare page for the tests that are about the window and the frame, so that no real page adds
// engine calls or size limits of its own.
QWidget *plainHome(QWidget *parent) {
    auto *w = new QWidget(parent);
    w->setObjectName(QStringLiteral("testHome"));
    return w;
}

// Records the window's minimum size at the moment it first shows.
struct ShowProbe : QObject {
    QSize minimumAtShow, sizeAtShow;
    bool eventFilter(QObject *o, QEvent *e) override {
        // A default QSize is invalid and counts as empty, so the first show is recorded. Once a
        // real minimum is stored, later shows leave it alone.
        if (e->type() == QEvent::Show && minimumAtShow.isEmpty()) {
            auto *w = static_cast<QWidget *>(o);
            minimumAtShow = w->minimumSize();
            sizeAtShow = w->size();
        }
        // Returning false passes the event on, so the window still handles its own show.
        return false;
    }
};

} // namespace

// The real engine is started once and shared by the tests, along with its data directory. Most
// tests put a StartScript in front of it to control the start-up and shutdown calls; the one about
// the directory in use has none and meets the real engine.
class AppWindowTest : public QObject {
    Q_OBJECT
    QTemporaryDir dataDir;

private slots:
    void initTestCase() {
        test::initRealEngine(dataDir);
        test::installLookForScreenshots();
    }
    // What the application does when its event loop ends: the graphs release their GL state.
    void cleanupTestCase() { QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection); }

    void startsBehindStartingAndShowsTheStoredSizeWithTheMinimumFirst() {
        StartScript fake;
        fake.stored = UIConfig(300, 200); // below the minimum
        App app(plainHome);
        ShowProbe probe;
        // The filter goes in before the start, or the first show could be missed. Checking the
        // minimum only afterwards would not tell whether it was set before or after the window
        // appeared.
        app.window()->installEventFilter(&probe);
        app.start();
        // Both gates are still shut here, so reaching two reads proves that the second does not
        // wait for the answer to the first.
        QTRY_COMPARE(fake.reads, 2); // both reads asked
        QVERIFY(!app.window()->isVisible()); // hidden until the second read answers
        fake.firstRead.open();
        fake.secondRead.open();
        QTRY_VERIFY(app.window()->isVisible());
        QCOMPARE(probe.minimumAtShow, QSize(500, 400));
        // The stored 300 x 200 is below the minimum in both directions, so the window ends at 500
        // x 400.
        QCOMPARE(app.window()->size(), QSize(500, 400));
        auto *text = app.window()->findChild<QLabel *>(QStringLiteral("startingText"));
        QVERIFY(text && text->isVisible());
        QCOMPARE(text->text(), QStringLiteral("Starting..."));
        // The title bar belongs to the frame, which is built only when the engine is ready. Until
        // then the accessor gives null.
        QVERIFY(!app.titleBar());
        fake.init.open();
        QTRY_VERIFY(app.engineReady());
        QTRY_VERIFY(app.titleBar() && app.titleBar()->isVisible());
        QTRY_VERIFY(!app.window()->findChild<QLabel *>(QStringLiteral("startingText")));
    }

    void storedSizeIsAppliedAndCentred() {
        StartScript fake;
        App app(plainHome);
        app.start();
        fake.firstRead.open();
        fake.secondRead.open();
        QTRY_VERIFY(app.window()->isVisible());
        QCOMPARE(app.window()->size(), QSize(900, 700));
        const QRect screen = app.window()->screen()->availableGeometry();
        // One pixel is allowed for rounding. On a screen 1921 wide, a 900 wide window can start at
        // 510 and has its centre at 959, while the screen's centre is 960.
        QVERIFY(qAbs(app.window()->geometry().center().x() - screen.center().x()) <= 1);
    }

    void failingSecondReadStillShowsTheWindowAtTheDefaultSize() {
        StartScript fake;
        // Only the second read fails. The first still answers 900 x 700, so the default size below
        // shows that the first answer does not set the size of the window.
        fake.secondReadFails = true;
        App app(plainHome);
        app.start();
        fake.firstRead.open();
        fake.secondRead.open();
        QTRY_VERIFY(app.window()->isVisible());
        QCOMPARE(app.window()->size(), QSize(1280, 800));
        QCOMPARE(app.window()->minimumSize(), QSize(500, 400));
    }

    void resizeBurstStoresOnlyTheLastSizeAfter500ms() {
        StartScript fake;
        App app(plainHome);
        app.start();
        // Only the second gate is opened: the window shows, but the application has no config yet
        // to compare a new size with.
        fake.secondRead.open();
        QTRY_VERIFY(app.window()->isVisible());
        // Before the first read nothing is known to be stored: nothing is scheduled.
        QSignalSpy resized(app.window(), &AppWindow::resized);
        app.window()->resize(950, 720);
        // Waiting for the signal makes sure the window has reported the new size. Without it, the
        // check that nothing is scheduled could pass just because the resize had not arrived.
        QTRY_VERIFY(!resized.isEmpty() && resized.last().at(0).toSize() == QSize(950, 720));
        QVERIFY(!app.saveScheduled());
        QVERIFY(fake.writes.isEmpty());
        // The answer is 900 x 700 while the window is now 950 x 720, so this read can itself lead
        // to a store.
        fake.firstRead.open();
        QTRY_VERIFY(app.config().has_value());
        // While "Starting..." is shown a changed size is stored too. Each change of the burst comes
        // while the store still waits, some time after the one before, and starts the delay again.
        const test::DelayWatch delay([&] { return app.saveRemainingMs(); });
        for (int i = 0; i < 6; ++i) {
            // The first change has no earlier delay to measure. For the others, the value from
            // before the resize is compared with the deadline after it, and only a later deadline
            // proves that the delay began anew. A negative value ends the test.
            const qint64 before = i > 0 ? delay.runDown(App::kSaveDelayMs) : 0;
            QVERIFY(before >= 0);
            // The sizes run from 800 x 600 in steps of 20 x 10 to 900 x 650 at i = 5. Each differs
            // from the one before, so each resize is a real change.
            app.window()->resize(800 + 20 * i, 600 + 10 * i);
            QTRY_COMPARE(app.window()->size(), QSize(800 + 20 * i, 600 + 10 * i));
            if (i > 0) QVERIFY2(delay.deadline() > before, qPrintable(QStringLiteral("change %1 did not start the delay again").arg(i)));
        }
        QVERIFY(fake.writes.size() <= 1); // at most the store caused by the first read
        // Drops the store that the first read may have caused, so that the single write awaited
        // next can only come from the burst.
        fake.writes.clear();
        QTRY_COMPARE(fake.writes.size(), 1);
        QCOMPARE(fake.writes.first(), UIConfig(900, 650));
        QCOMPARE(*app.config(), UIConfig(900, 650));
        QVERIFY(!app.saveScheduled()); // nothing more to store
    }

    void returningToTheStoredSizeCancelsThePendingStore() {
        StartScript fake;
        App app(plainHome);
        app.start();
        fake.firstRead.open();
        fake.secondRead.open();
        QTRY_VERIFY(app.window()->isVisible());
        // Starts from rest: the config is known and no store is waiting, so the one seen after the
        // next resize is caused by that resize.
        QTRY_VERIFY(app.config().has_value() && !app.saveScheduled());
        fake.writes.clear();
        app.window()->resize(1000, 760);
        QTRY_VERIFY(app.saveScheduled());
        app.window()->resize(900, 700);
        QTRY_VERIFY(!app.saveScheduled()); // cancelled, not merely left to store the same size
        QCOMPARE(app.window()->size(), QSize(900, 700));
        // The wait above would also end if the delay ran out and the size was stored. The empty
        // list tells a cancelled store from a finished one.
        QVERIFY(fake.writes.isEmpty());
    }

    void exitAwaitsShutdownBeforeTheWindowCloses() {
        StartScript fake;
        App app(plainHome);
        app.start();
        fake.firstRead.open();
        fake.secondRead.open();
        fake.init.open();
        QTRY_VERIFY(app.window()->isVisible() && app.engineReady());
        app.window()->close();
        QTRY_COMPARE(fake.shutdowns, 1);
        // Gives the close every chance to go through too early before the window is checked.
        test::settleEvents();
        QVERIFY(app.window()->isVisible()); // the window stays while the engine has not answered
        fake.shutdown.open();
        QTRY_VERIFY(!app.window()->isVisible());
    }

    void exitGoesOnWhenShutdownFailsOrStaysSilent_data() {
        QTest::addColumn<bool>("fails");
        QTest::newRow("fails") << true;
        QTest::newRow("no answer within the limit") << false;
    }
    void exitGoesOnWhenShutdownFailsOrStaysSilent() {
        QFETCH(bool, fails);
        StartScript fake;
        fake.shutdownFails = fails;
        App app(plainHome);
        // The limit is made short so that the silent row ends quickly. It must match the number in
        // the log message checked at the end.
        app.setShutdownTimeoutMs(300);
        app.start();
        fake.firstRead.open();
        fake.secondRead.open();
        fake.init.open();
        QTRY_VERIFY(app.window()->isVisible() && app.engineReady());
        // The capture starts before the close, so the message about the limit cannot come too soon
        // to be seen.
        test::LogCapture log;
        app.window()->close();
        QVERIFY(app.window()->isVisible()); // the close waits for the engine
        // In the silent row the gate is never opened, and only the limit can end the wait.
        if (fails) fake.shutdown.open();
        QTRY_VERIFY_WITH_TIMEOUT(!app.window()->isVisible(), test::kHangGuardMs);
        // A silent engine is given up on when the limit is reached, a failing one at once.
        QCOMPARE(log.has(QStringLiteral("shutdownEngine did not answer within 300 ms")), !fails);
    }

    void navigationGuardCanKeepTheWindowOpen() {
        StartScript fake;
        // Opened in advance so that the second close needs no further step. A shutdown asked for
        // by the refused close would still show in the counter.
        fake.shutdown.open();
        App app(plainHome);
        app.start();
        fake.firstRead.open();
        fake.secondRead.open();
        fake.init.open();
        QTRY_VERIFY(app.window()->isVisible() && app.engineReady());
        auto *page = app.rootNavigator()->currentPage();
        QVERIFY(page);
        int asked = 0;
        // The guard is looked up from the page, as a page in the application would reach it. It
        // refers to a local counter that is destroyed before the application, and it is cleared
        // again before the second close.
        AppNavigation::of(page).onNavigationRequest = [&asked]() -> QCoro::Task<std::optional<bool>> {
            ++asked;
            co_return false;
        };
        auto *lifecycle = app.frame()->findChild<AppLifecycle *>();
        QVERIFY(lifecycle);
        QSignalSpy refused(lifecycle, &AppLifecycle::exitRefused);
        app.window()->close();
        // The guard answers through a coroutine, so the refusal is awaited and not expected right
        // after the close.
        QTRY_COMPARE(refused.size(), 1);
        QCOMPARE(asked, 1);
        // A refused exit must leave no pending state behind, or the second close below could be
        // taken for part of the first.
        QVERIFY(!lifecycle->exitPending());
        QVERIFY(app.window()->isVisible());
        QCOMPARE(fake.shutdowns, 0);
        AppNavigation::of(page).clearNavigationRequest();
        app.window()->close();
        QTRY_VERIFY(!app.window()->isVisible());
        QCOMPARE(fake.shutdowns, 1);
    }

    void closingWhileStartingEndsAtOnceWithoutShutdown() {
        StartScript fake;
        App app(plainHome);
        app.start();
        fake.firstRead.open();
        fake.secondRead.open();
        QTRY_VERIFY(app.window()->isVisible());
        // The init gate is still shut, so the engine was never ready. The window closes within
        // this call, with no waiting, and shutdown is not asked for.
        app.window()->close();
        QVERIFY(!app.window()->isVisible());
        QCOMPARE(fake.shutdowns, 0);
    }

    // Another GlimmerLoom holds the data directory (through the real engine): the window says
    // so in the user's language in place of "Starting...", and the directory stays as it was.
    void aSecondInstanceSaysTheDataDirectoryIsInUse_data() {
        QTest::addColumn<QString>("locale");
        QTest::newRow("English") << QStringLiteral("en");
        QTest::newRow("French") << QStringLiteral("fr");
    }
    void aSecondInstanceSaysTheDataDirectoryIsInUse() {
        QFETCH(QString, locale);
        AppLocalizations::setCurrent(locale);
        // A flock lock belongs to the opened file, not to the process, so this descriptor
        // conflicts with another opening of the same file even inside this test. O_CLOEXEC keeps a
        // child process from inheriting the descriptor and holding the lock on.
        const int other = ::open(QFile::encodeName(dataDir.filePath(QStringLiteral(".lock"))).constData(),
                                 O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        QVERIFY(other >= 0);
        // LOCK_NB makes a lock that is already held fail the test at once instead of hanging it.
        QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), 0);
        const auto entries = [this] {
            return QDir(dataDir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        };
        // Taken after the lock file was opened, which may have created it, so that file is in both
        // lists. The comparison covers names only, hidden ones included, not contents.
        const QStringList before = entries();
        {
            // The block destroys the application before the directory is listed again, so whatever
            // its teardown might leave behind is counted too.
            App app(plainHome);
            app.start();
            QTRY_VERIFY(app.window()->isVisible());
            auto *text = app.window()->findChild<QLabel *>(QStringLiteral("startingText"));
            QVERIFY(text);
            QTRY_COMPARE(text->text(), AppLocalizations::lookup(locale).dataDirectoryInUse());
            QVERIFY(!app.engineReady());
            QVERIFY(!app.titleBar());
        }
        QCOMPARE(entries(), before);
        ::close(other);
        AppLocalizations::setCurrent(QStringLiteral("en"));
    }

    // The status box lies over the bottom-left corner of every page: About's buttons and
    // Acknowledgments' "Back" stand clear of it, and the licences' last name scrolls clear of it,
    // at the smallest window and at 1920 x 1080; clicks on the window reach them.
    void aboutsControlsStandClearOfTheStatusBox_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("language");
        QTest::newRow("smallest") << App::kMinimumSize << QStringLiteral("en");
        QTest::newRow("smallest, French") << App::kMinimumSize << QStringLiteral("fr");
        QTest::newRow("1920 x 1080") << QSize(1920, 1080) << QStringLiteral("en");
    }
    void aboutsControlsStandClearOfTheStatusBox() {
        QFETCH(QSize, size);
        QFETCH(QString, language);
        AppLocalizations::setCurrent(language);
        StartScript fake;
        fake.stored = UIConfig(size.width(), size.height());
        // The real home page is needed here, because the test reaches Settings through its
        // navigation rail.
        App app([](QWidget *parent) -> QWidget * { return new Home(parent); });
        app.start();
        fake.firstRead.open();
        fake.secondRead.open();
        fake.init.open();
        QTRY_VERIFY(app.engineReady() && app.window()->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(app.window()));
        QWidget *window = app.window();
        QTRY_COMPARE(window->size(), size);
        StatusBox *box = app.statusWidget()->statusBox();
        QCOMPARE(QRect(box->mapTo(window, QPoint()), box->size()), StatusBoxPlace::in(window->size()));
        auto *home = window->findChild<Home *>();
        QTRY_VERIFY(home);
        NavigationRail *rail = home->rail();
        QTest::mouseClick(rail, Qt::LeftButton, {}, rail->destinationRect(2).center());
        Settings *settings = nullptr;
        QTRY_VERIFY((settings = window->findChild<Settings *>()));
        QTest::mouseClick(settings->tabBar()->tabWidget(Settings::aboutTab), Qt::LeftButton);
        // The application's bundled licences, as its start-up registers them.
        static const bool licencesLoaded = [] { return loadExtraLicenses(), true; }();
        // The static initialiser runs once per process, so the later data rows do not register the
        // licences again.
        Q_UNUSED(licencesLoaded);
        About *about = nullptr;
        QTRY_VERIFY((about = window->findChild<About *>()) && about->isVisible());
        auto *version = qobject_cast<VersionInformation *>(about->stack()->currentPage());
        QVERIFY(version);
        const auto clickAt = [window](QWidget *w) {
            // The click goes to the native window and Qt finds the widget at that point. If the
            // status box covered the button, the box would get the click; a click sent to the
            // button itself would hide that.
            QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, w->mapTo(window, w->rect().center()));
        };
        for (AppButton *button : {version->licenseInformationButton(), version->checkForUpdatesButton()}) {
            const auto where = [&] {
                // The overlap is measured when the message is built, so a failure reports where
                // the button lies at that time.
                const QRect r = test::underStatusBox(button);
                return QStringLiteral("\"%1\" lies %2 x %3 under the status box at %4, %5")
                    .arg(button->text()).arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
            };
            QTRY_VERIFY2(test::underStatusBox(button).isEmpty(), qPrintable(where()));
        }
        // Pictures of the smallest window, where the box lies nearest.
        const bool picture = size == App::kMinimumSize;
        if (picture) test::saveScreenshot(*window, QStringLiteral("settings-about-small-") + language);
        clickAt(version->licenseInformationButton());
        Licenses *licenses = nullptr;
        QTRY_VERIFY((licenses = qobject_cast<Licenses *>(about->stack()->currentPage())) && licenses->backButton()->isVisible());
        AppButton *back = licenses->backButton();
        QVERIFY(test::underStatusBox(back).isEmpty());
        // The button must not be squeezed below the width its text asks for, which matters most in
        // the smallest window.
        QVERIFY(back->width() >= back->sizeHint().width());
        QVERIFY(window->rect().contains(QRect(back->mapTo(window, QPoint()), back->size())));
        // The last name, scrolled to the end of the list, lies above the box.
        QTRY_VERIFY(!licenses->findChildren<AppListTile *>().isEmpty());
        const QList<AppListTile *> tiles = licenses->findChildren<AppListTile *>();
        // The three steps up go from the tile to the list's content, then to the viewport, then to
        // the scroll area. With another layer between, the cast gives null and the next check
        // fails.
        auto *list = qobject_cast<QScrollArea *>(tiles.first()->parentWidget()->parentWidget()->parentWidget());
        QVERIFY(list);
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        test::settleEvents();
        QVERIFY(test::underStatusBox(tiles.last()).isEmpty());
        // Back to the top, since the first tile has to be in view before it is clicked.
        list->verticalScrollBar()->setValue(0);
        QTest::mouseClick(tiles.first(), Qt::LeftButton); // the first licence shown in the picture
        QTRY_VERIFY(tiles.first()->isSelected());
        if (picture) test::saveScreenshot(*window, QStringLiteral("settings-licenses-small-") + language);
        clickAt(back);
        // The same object as before, not just the same class: the version page was kept under the
        // licences and not built again.
        QTRY_COMPARE(about->stack()->currentPage(), static_cast<QWidget *>(version));
        AppLocalizations::setCurrent(QStringLiteral("en"));
    }

    void theFrameStacksTheServicesAroundTheNavigator() {
        StartScript fake;
        App app(plainHome);
        app.start();
        fake.firstRead.open();
        fake.secondRead.open();
        fake.init.open();
        QTRY_VERIFY(app.window()->isVisible() && app.engineReady());
        // Outermost first, each level inside the one before.
        const QStringList levels{"surface", "appLifecycle", "appUpdates", "cloud", "appNavigation", "signalHistory",
                                 "appEvents"};
        QWidget *w = app.rootNavigator();
        QStringList seen;
        // Walks from the navigator up to the window and puts each name found in front, so the list
        // ends up outermost first. Widgets with other names are skipped, so a helper widget
        // between two levels does no harm.
        for (; w; w = w->parentWidget())
            if (levels.contains(w->objectName())) seen.prepend(w->objectName());
        QCOMPARE(seen, levels);
        QCOMPARE(app.titleBar()->height(), 35);
        QTRY_COMPARE(app.rootNavigator()->mapTo(app.window(), QPoint(0, 0)), QPoint(0, 35));
        // The navigator takes all the height under the title bar: with the stored 900 x 700, that
        // is 665.
        QCOMPARE(app.rootNavigator()->height(), app.window()->height() - 35);
        QCOMPARE(app.titleBar()->mapTo(app.window(), QPoint(0, 0)), QPoint(0, 0));
        QCOMPARE(app.titleBar()->width(), app.window()->width());
    }

    void theSignalHistoryAndTheHubLoginStartOnceTheFrameIsPainted() {
        // The history's first shader load creates the OpenGL context and the login's read
        // loads the secure store's D-Bus stack: neither may hold up the frame.
        StartScript fake;
        App app(plainHome);
        // Both spies are in place before the start, so no early paint or build signal is missed.
        QSignalSpy painted(app.window(), &AppWindow::painted);
        QSignalSpy built(&app, &App::frameBuilt);
        app.start();
        fake.firstRead.open();
        fake.secondRead.open();
        fake.init.open();
        QTRY_COMPARE(built.count(), 1);
        auto *history = app.window()->findChild<SignalHistoryState *>();
        auto *hub = app.window()->findChild<Cloud *>();
        QVERIFY(history && hub);
        // Paints of the "Starting..." screen are already in the count. Only a higher number at the
        // end shows that the window was painted again after the frame was built.
        const int paintsBefore = int(painted.count());
        QVERIFY(!history->started());
        QVERIFY(!hub->restoreStarted());
        // The wait lets the event loop run, which gives the frame its paint and the two services
        // their start.
        QTRY_VERIFY(history->started() && hub->restoreStarted());
        QVERIFY(painted.count() > paintsBefore);
        // The read still ends, whether or not the store answers.
        QTRY_VERIFY_WITH_TIMEOUT(!hub->isRestoring(), test::kHangGuardMs);
    }
};

QTEST_MAIN(AppWindowTest)
#include "app_window_test.moc"
