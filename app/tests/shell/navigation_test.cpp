// The navigation rail and the guard, clicked in a real window.
#include "data/app_nav.h"
#include "shell/home.h"
#include "pages/library/library.h"
#include "pages/scenes/scenes.h"
#include "pages/settings/settings.h"
#include "shell_test_support.h"
#include "widgets/overlay_host.h"
#include "../waits.h"

#include <QVBoxLayout>

using namespace gl;

namespace {

// The guard's place in the frame, around a root navigator holding Home.
struct Frame {
    QWidget window;
    // Child of the window, which deletes it with the frame.
    AppNavigation *nav;
    Home *home;
    Frame() {
        nav = new AppNavigation(&window);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *host = new OverlayHost(&window);
        layout->addWidget(host);
        home = new Home(host);
        host->pushPage(home);
        window.resize(900, 600);
        window.show();
        exposed = QTest::qWaitForWindowExposed(&window);
    }
    // This initializer runs before the constructor's body although it stands below it, so the
    // result stored there is kept.
    bool exposed = false;
    // Clicks the middle of a destination as the rail itself reports its place, so the tests hold
    // no coordinates of their own.
    void click(int index) {
        NavigationRail *rail = home->rail();
        QTest::mouseClick(rail, Qt::LeftButton, {}, rail->destinationRect(index).center());
    }
};

} // namespace

class NavigationTest : public QObject {
    Q_OBJECT

private slots:
    void requestNavigationAnswers_data() {
        QTest::addColumn<int>("guard"); // -1 none, 0 false, 1 true, 2 no answer
        QTest::addColumn<bool>("expected");
        QTest::newRow("no guard") << -1 << true;
        QTest::newRow("false") << 0 << false;
        QTest::newRow("true") << 1 << true;
        QTest::newRow("no answer counts as true") << 2 << true;
    }
    void requestNavigationAnswers() {
        QFETCH(int, guard);
        QFETCH(bool, expected);
        AppNavigation nav;
        if (guard >= 0)
            nav.onNavigationRequest = [guard]() -> QCoro::Task<std::optional<bool>> {
                if (guard == 2) co_return std::nullopt;
                co_return guard == 1;
            };
        // blockOn() runs the request to its end, so the plain comparison needs no retry.
        QCOMPARE(blockOn(nav.requestNavigation()), expected);
        QCOMPARE(static_cast<bool>(nav.onNavigationRequest), guard >= 0); // never cleared by asking
    }

    void failingGuardFailsTheRequest() {
        AppNavigation nav;
        nav.onNavigationRequest = []() -> QCoro::Task<std::optional<bool>> {
            throw std::runtime_error("dialog failed");
            // Never reached, but a co_return makes the lambda a coroutine: the exception is then
            // kept in the task and comes out where it is awaited, not at the call.
            co_return true;
        };
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, blockOn(nav.requestNavigation()));
    }

    void startsOnScenesWithAFreshPagePerSwitch() {
        Frame f;
        QVERIFY(f.exposed);
        QVERIFY(qobject_cast<Scenes *>(f.home->currentPage()));
        QCOMPARE(f.home->rail()->width(), 82);
        f.click(1);
        QTRY_VERIFY(qobject_cast<Library *>(f.home->currentPage()));
        QCOMPARE(f.home->selectedIndex(), 1);
        QCOMPARE(f.home->rail()->selectedIndex(), 1);
        // A QPointer turns null when the page is deleted, which is how the wait further down
        // notices the disposal.
        QPointer<QWidget> library = f.home->currentPage();
        f.click(2);
        QTRY_VERIFY(qobject_cast<Settings *>(f.home->currentPage()));
        QTRY_VERIFY(library.isNull()); // the page left is disposed
        f.click(1);
        QTRY_VERIFY(qobject_cast<Library *>(f.home->currentPage()));
        QVERIFY(f.home->currentPage() != library.data());
    }

    void choosingTheShownDestinationDoesNotAskTheGuard() {
        Frame f;
        QVERIFY(f.exposed);
        int asked = 0;
        f.nav->onNavigationRequest = [&asked]() -> QCoro::Task<std::optional<bool>> {
            ++asked;
            co_return true;
        };
        // Were the page replaced and deleted, this pointer would be null and the last comparison
        // would fail.
        QPointer<QWidget> page = f.home->currentPage();
        f.click(0);
        test::settleEvents(); // a guard is asked at the click or from a queued step
        QCOMPARE(asked, 0);
        QCOMPARE(f.home->currentPage(), page.data());
    }

    void guardAnsweringFalseKeepsPageAndSelection() {
        Frame f;
        QVERIFY(f.exposed);
        // Holds the guard's answer back, as an open dialog would, until the test opens it.
        test::Gate answer;
        bool allow = false;
        int asked = 0, answered = 0;
        f.nav->onNavigationRequest = [&]() -> QCoro::Task<std::optional<bool>> {
            ++asked;
            co_await answer.wait();
            ++answered; // the caller goes on from here, within this turn
            co_return allow;
        };
        QPointer<QWidget> page = f.home->currentPage();
        f.click(2);
        // The guard has been entered and is now suspended at the gate, so the checks before open()
        // see a request still under way.
        QTRY_COMPARE(asked, 1);
        QCOMPARE(f.home->currentPage(), page.data()); // pending while the dialog is open
        answer.open();
        // Waiting for the guard to resume matters: right after open() an unchanged page could just
        // mean that the answer had not arrived.
        QTRY_COMPARE(answered, 1);
        QCOMPARE(f.home->currentPage(), page.data());
        QCOMPARE(f.home->selectedIndex(), 0);
        QCOMPARE(f.home->rail()->selectedIndex(), 0);
        QVERIFY(f.nav->onNavigationRequest); // the guard stays set
        // The gate stays open once opened, so the second request passes wait() without suspending
        // and gets true from the same guard.
        allow = true;
        f.click(2);
        QTRY_VERIFY(qobject_cast<Settings *>(f.home->currentPage()));
        QCOMPARE(f.home->rail()->selectedIndex(), 2);
    }
};

// Supplies main() with a QApplication. The class is declared in a .cpp file, so its moc output has
// to be included below.
QTEST_MAIN(NavigationTest)
#include "navigation_test.moc"
