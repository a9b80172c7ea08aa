// The Settings page against the real engine: its tabs, their texts, and switching.
#include "data/app_nav.h"
#include "l10n/app_localizations.h"
#include "pages/settings/about.h"
#include "pages/settings/audio.h"
#include "pages/settings/cloud_profile.h"
#include "pages/settings/fixture_devices.h"
#include "pages/settings/midi_page.h"
#include "pages/settings/settings.h"
#include "shell_test_support.h"
#include "widgets/app_tabs.h"

#include <QLabel>
#include "../waits.h"
#include <QVBoxLayout>

using namespace gl;

namespace {

// The page under a window that holds the navigation guard, as below the application frame.
struct Frame {
    // The window comes first because the navigation object takes its address as parent.
    QWidget window;
    AppNavigation *nav = new AppNavigation(&window);
    Settings *settings = new Settings;
    int guardCalls = 0;
    Frame() {
        // The layout is installed on the window at once, so adding the page makes the window its
        // parent. The window's destructor then deletes both the page and the navigation object.
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(settings);
        window.resize(1000, 700);
        window.show();
    }
    // Sends the click straight to the tab's own widget, at its centre. The event is handled before
    // this returns, so a test can check the page on the next line without waiting.
    void clickTab(int index) {
        QWidget *label = settings->tabBar()->tabWidget(index);
        QTest::mouseClick(label, Qt::LeftButton, {}, label->rect().center());
    }
};

// The cast gives null for a page of another class and also when there is no current page, so both
// count as not shown.
template <typename T>
bool shows(Settings *s) {
    return qobject_cast<T *>(s->tabView()->currentPage()) != nullptr;
}

} // namespace

class SettingsPageTest : public QObject {
    Q_OBJECT

    QTemporaryDir dataDir_;

private slots:
    void initTestCase() {
        QVERIFY(dataDir_.isValid());
        test::initRealEngine(dataDir_);
    }
    // The language is shared by the whole process. Resetting it after each test and data row keeps
    // a French row from reaching the tests that follow.
    void cleanup() { AppLocalizations::setCurrent(QStringLiteral("en")); }

    void opensOnTheAudioTab() {
        Frame f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        QCOMPARE(f.settings->tabController()->index(), 0);
        QCOMPARE(f.settings->tabController()->length(), 5);
        QCOMPARE(f.settings->tabBar()->highlightedIndex(), 0);
        QVERIFY(shows<Audio>(f.settings));
    }

    void tabLabels_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("en") << "en" << QStringList{"Audio", "Fixtures", "MIDI", "Hub", "About"};
        QTest::newRow("fr") << "fr" << QStringList{"Audio", "Luminaires", "MIDI", "Hub", QStringLiteral("À propos")};
    }
    void tabLabels() {
        QFETCH(QString, locale);
        QFETCH(QStringList, labels);
        // The language is set before the page is built, since the labels are read straight after
        // construction with no event-loop turn between.
        AppLocalizations::setCurrent(locale);
        Settings settings;
        QStringList shown;
        for (int i = 0; i < Settings::kTabCount; ++i)
            shown.append(qobject_cast<QLabel *>(settings.tabBar()->tabWidget(i))->text());
        QCOMPARE(shown, labels);
    }

    // An editor elsewhere may have set the guard: these tabs never ask it.
    void switchingNeverAsksTheGuard_data() {
        QTest::addColumn<int>("guard"); // -1 none, 0 answers false, 1 answers true
        QTest::newRow("no guard") << -1;
        QTest::newRow("guard says stay") << 0;
        QTest::newRow("guard says go") << 1;
    }
    void switchingNeverAsksTheGuard() {
        QFETCH(int, guard);
        Frame f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        if (guard >= 0)
            f.nav->onNavigationRequest = [&f, guard]() -> QCoro::Task<std::optional<bool>> {
                ++f.guardCalls;
                co_return guard == 1;
            };
        const QList<std::function<bool(Settings *)>> expected{shows<Audio>, shows<FixtureDevices>, shows<MidiPage>,
                                                              shows<CloudProfile>, shows<About>};
        // The page opens on tab 0, so each step is a real change. Tab 4 is entered twice, the
        // second time after its first page was left.
        for (int index : {4, 1, 2, 3, 0, 4}) {
            f.clickTab(index);
            // At once: no event-loop turn between the click and the new page.
            QCOMPARE(f.settings->tabController()->index(), index);
            QCOMPARE(f.settings->tabBar()->highlightedIndex(), index);
            QVERIFY2(expected[index](f.settings), qPrintable(QString::number(index)));
        }
        QCOMPARE(f.guardCalls, 0);
        // Switching must not remove the guard either: it is still set in the two rows that set
        // one, and still empty in the first.
        QCOMPARE(static_cast<bool>(f.nav->onNavigationRequest), guard >= 0);
    }

    void comingBackToAudioReadsAgainAndMetersRestart() {
        Frame f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        // A QPointer turns null by itself when its object is deleted, which lets the test see the
        // old page go.
        QPointer<Audio> first = qobject_cast<Audio *>(f.settings->tabView()->currentPage());
        QVERIFY(first);
        QTRY_VERIFY(first->activeDevice().has_value());
        QTRY_COMPARE(first->channelLevels()->rowCount(), 2);
        QTRY_VERIFY(first->channelLevels()->meter(0)->level() > 0);

        f.clickTab(1);
        QVERIFY(first.isNull()); // the tab left is closed, its subscription with it
        f.clickTab(0);
        auto *second = qobject_cast<Audio *>(f.settings->tabView()->currentPage());
        QVERIFY(second);
        // No event-loop turn has passed since the click, so a new page has no device yet. A value
        // here would mean that it took over old state instead of reading again.
        QVERIFY(!second->activeDevice().has_value());
        QCOMPARE(second->audioDevices().size(), size_t(0));
        QTRY_COMPARE(second->audioDevices().size(), size_t(1));
        QCOMPARE(second->audioDevices()[0].name(), QStringLiteral("Demo signal"));
        QTRY_COMPARE(second->channelLevels()->rowCount(), 2);
        QTRY_VERIFY(second->channelLevels()->meter(0)->level() > 0);
    }
};

QTEST_MAIN(SettingsPageTest)
#include "settings_page_test.moc"
