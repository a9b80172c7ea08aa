// The About tab: the update status line, the licence list and the page stack.
#include "data/app_updates.h"
#include "l10n/app_localizations.h"
#include "pages/settings/about.h"
#include "feed_server.h"
#include "shell_test_support.h"
#include "widgets/app_kit.h"
#include "widgets/overlay_host.h"
#include "../waits.h"

#include <QDesktopServices>
#include <QTextBlock>
#include <QTextBrowser>
#include <QVBoxLayout>

using namespace gl;

namespace {

// A paragraph is a text and an indent. licencesPageShowsThePackageEntries pins how the page reads
// the number: -1 is a centred bold title, 0 has no left margin, 2 gives a margin of 32.
LicenseEntry entry(QStringList packages, QList<LicenseParagraph> paragraphs) {
    LicenseEntry e;
    e.packages = std::move(packages);
    e.givenParagraphs = std::move(paragraphs);
    return e;
}

// Outside the coroutine: GCC 12 rejects braced lists inside one.
LicenseEntry registryEntry() { return entry({"Pkg"}, {{"text", 0}}); }

// The page below a window that holds an update checker. By default its feed address is
// refused, so no check is ever made and only the test moves its status; an empty one
// takes the environment's (checks turned off in these tests).
struct Frame {
    QWidget window;
    AppUpdater updater;
    AppUpdates *updates;
    About *about;
    explicit Frame(const QString &feed = QStringLiteral("refused"))
        : updates(new AppUpdates(&window, &updater, feed)), about(new About) {
        auto *layout = new QVBoxLayout(&window);
        // Adding the page to the window's layout makes the window its parent and owner, so the
        // frame has no delete for it.
        layout->addWidget(about);
        window.resize(900, 600);
        window.show();
    }
    // Looks at the page on top of the stack at the time of the call: null while the licences are
    // open, as licenses() is while the version page is. Tests use that to see which page a click
    // led to.
    VersionInformation *version() const { return qobject_cast<VersionInformation *>(about->stack()->currentPage()); }
    Licenses *licenses() const { return qobject_cast<Licenses *>(about->stack()->currentPage()); }
};

// Calls the checker's event handlers directly, with no feed involved, and leaves the status alone
// for checksOff. A test of that state has to build its frame with an empty feed address.
void setStatus(AppUpdates &u, AppUpdateStatus status) {
    switch (status) {
    case AppUpdateStatus::upToDate: u.onUpdaterUpdateNotAvailable(); break;
    case AppUpdateStatus::updateAvailable: u.onUpdaterUpdateAvailable({}); break;
    case AppUpdateStatus::updateDownloaded: u.onUpdaterUpdateDownloaded({}); break;
    case AppUpdateStatus::checkingForUpdate: u.onUpdaterCheckingForUpdate(); break;
    case AppUpdateStatus::checkFailed: u.onUpdaterError(UpdaterError("the update feed answered HTTP 500")); break;
    case AppUpdateStatus::checksOff: break; // only an updater made with checks turned off is in it
    }
}

// Stands in for the system's browser.
class Browser : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
    // QDesktopServices finds the handler by its name through the meta-object, so this must stay
    // invokable and take one QUrl.
    Q_INVOKABLE void open(const QUrl &url) { opened.append(url); }
};

int rulers(const QTextDocument *doc) {
    int n = 0;
    // The divider is a property of a block and not a block with text of its own, so it is found
    // through the block's format.
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        if (b.blockFormat().hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth)) ++n;
    return n;
}

QTextBlock blockWithText(const QTextDocument *doc, const QString &text) {
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        if (b.text() == text) return b;
    // A default block is invalid, so callers can test isValid() for a text that must be gone as
    // well as for one that must be there.
    return {};
}

} // namespace

class AboutTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { test::installLookForScreenshots(); }
    // The locale is shared by the whole process. QTest runs this after each data row, also after a
    // failed one, so a French row cannot colour the tests behind it.
    void cleanup() { AppLocalizations::setCurrent(QStringLiteral("en")); }

    // The four states of a check, then a failed check and checks turned off.
    void statusLineFollowsTheChecker_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("texts"); // upToDate, available, downloaded, checking, failed, off
        QTest::newRow("en") << "en"
                            << QStringList{"Up to date.", "Update available", "Update downloaded",
                                           "Checking for update...", "Could not check for updates.",
                                           "Update checks are turned off."};
        QTest::newRow("fr") << "fr"
                            << QStringList{QStringLiteral("À jour"), "Mise à jour disponible",
                                           QStringLiteral("Mise à jour téléchargée"),
                                           QStringLiteral("Vérification des mises à jour..."),
                                           QStringLiteral("Impossible de vérifier les mises à jour."),
                                           QStringLiteral("La vérification des mises à jour est désactivée.")};
    }
    void statusLineFollowsTheChecker() {
        QFETCH(QString, locale);
        QFETCH(QStringList, texts);
        AppLocalizations::setCurrent(locale);
        {
            Frame f;
            QVERIFY(QTest::qWaitForWindowExposed(&f.window));
            QLabel *line = f.version()->updateStatusLabel();
            // Must keep the order of the first five entries of `texts`, since the loop compares
            // status i with text i. The sixth, for checks turned off, is compared below with a
            // frame of its own.
            const QList<AppUpdateStatus> order{AppUpdateStatus::upToDate, AppUpdateStatus::updateAvailable,
                                               AppUpdateStatus::updateDownloaded, AppUpdateStatus::checkingForUpdate,
                                               AppUpdateStatus::checkFailed};
            for (int i = 0; i < order.size(); ++i) {
                setStatus(*f.updates, order[i]);
                // Compared without a retry: the label has to change before the checker's handler
                // returns.
                QCOMPARE(line->text(), texts[i]);
            }
            // Shows the last status the loop set, so checkFailed has to stay last in `order` for
            // the picture to fit its name.
            test::saveScreenshot(f.window, QStringLiteral("settings-about-check-failed-") + locale);
            // The one-form texts stay English.
            QCOMPARE(f.version()->checkForUpdatesButton()->text(), QStringLiteral("Check for updates"));
            QCOMPARE(f.version()->discordLink()->text(), QStringLiteral("Join our Discord"));
            QVERIFY(f.version()->versionLabel()->text().startsWith(QStringLiteral("Version ")));
        }
        Frame off(QString{}); // GLIMMERLOOM_UPDATE_FEED=off
        QVERIFY(QTest::qWaitForWindowExposed(&off.window));
        QCOMPARE(off.version()->updateStatusLabel()->text(), texts[5]);
        test::saveScreenshot(off.window, QStringLiteral("settings-about-checks-off-") + locale);
        QTest::mouseClick(off.version()->checkForUpdatesButton(), Qt::LeftButton);
        test::settleEvents(); // a check says "checking" at once, or from a queued step
        QCOMPARE(off.version()->updateStatusLabel()->text(), texts[5]);
    }

    void communityLinkOpensTheInviteInTheBrowser() {
        Frame f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        Browser browser;
        // The handler belongs to the process, not to this test. It is taken off right after the
        // click and before the comparisons, because a failing one returns early and would leave Qt
        // pointing at a destroyed browser.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
        QTest::mouseClick(f.version()->discordLink(), Qt::LeftButton);
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QCOMPARE(browser.opened, QList<QUrl>({QUrl(QString::fromLatin1(kCommunityInviteUrl))}));
        QCOMPARE(browser.opened.value(0).scheme(), QStringLiteral("https"));
        QVERIFY(!browser.opened.value(0).host().isEmpty());
    }

    // The button asks the checker; the line moves only with the checker's own events, and a
    // failed check does not read as one still under way.
    void checkButtonChangesTheLineOnlyThroughTheChecker() {
        // Declared before the frame, so the server is still there while the frame is destroyed.
        test::FeedServer feed;
        feed.body = test::appcast({}); // no version at all: up to date
        Frame f(feed.feed());
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        QLabel *line = f.version()->updateStatusLabel();
        // Nothing has been clicked yet: this answer comes from a check that starts without the
        // button.
        QTRY_COMPARE(line->text(), QStringLiteral("Up to date."));
        feed.status = 500;
        // Set before the click: the answer then waits in `held` until release(), which gives the
        // comparison below time to see the line while the check is under way.
        feed.holding = true;
        QTest::mouseClick(f.version()->checkForUpdatesButton(), Qt::LeftButton);
        QTRY_COMPARE(feed.held.size(), 1);
        QCOMPARE(line->text(), QStringLiteral("Checking for update..."));
        // Capturing starts before the held answer is let go, so the failure's message cannot slip
        // past it.
        test::LogCapture log;
        feed.release();
        QTRY_COMPARE(line->text(), QStringLiteral("Could not check for updates."));
        QVERIFY(log.has(QStringLiteral("updater error: ")));

        // A check that cannot even start says so too.
        Frame refused;
        QVERIFY(QTest::qWaitForWindowExposed(&refused.window));
        // Starts from another text, so that the failure line awaited below can only be the click's
        // doing.
        setStatus(*refused.updates, AppUpdateStatus::upToDate);
        QTest::mouseClick(refused.version()->checkForUpdatesButton(), Qt::LeftButton);
        QTRY_COMPARE(refused.version()->updateStatusLabel()->text(), QStringLiteral("Could not check for updates."));
    }

    void packagesByFirstSeenThenLowerCase() {
        LicenseData data;
        for (const QString &name : QStringList{"Zeta", "beta", "Alpha", "gamma"}) data.addLicense(entry({name}, {{"x", 0}}));
        // This is entry 4, after the four single ones numbered 0 to 3. It names "beta" a second
        // time, which must add an index to that package and not a second name.
        data.addLicense(entry({"beta", "delta"}, {{"shared", 0}}));
        data.sortPackages();
        // The first package added keeps its place at the head; only the names after it are sorted.
        QCOMPARE(data.packageNames, (QStringList{"Zeta", "Alpha", "beta", "delta", "gamma"}));
        QCOMPARE(data.firstPackage, std::optional<QString>("Zeta"));
        // The indexes are the numbers in order of adding, so sorting the names must leave them as
        // they are.
        QCOMPARE(data.entryIndexes.value("beta"), (QList<int>{1, 4}));
        QCOMPARE(data.entryIndexes.value("delta"), (QList<int>{4}));
    }

    void licencesPageShowsThePackageEntries() {
        const QList<LicenseEntry> entries{
            entry({"Alpha"}, {{"Alpha Title", -1}, {"plain", 0}, {"deeper", 2}}),
            entry({"Alpha", "Beta"}, {{"shared text", 0}}),
        };
        // The counter and the entries are captured by reference and declared before the page, so
        // they outlive it.
        int gathers = 0;
        Licenses page([&]() -> QCoro::Task<QList<LicenseEntry>> {
            ++gathers;
            co_return entries;
        });
        page.resize(800, 500);
        page.show();
        QTRY_VERIFY(page.isGathered());
        QCOMPARE(gathers, 1);
        // Three mentions of a package make two tiles, because Alpha's two entries share one.
        QCOMPARE(page.packageTiles().size(), 2);
        QCOMPARE(page.selectedPackage(), std::nullopt);
        QVERIFY(page.details()->document()->isEmpty());

        QTest::mouseClick(page.packageTiles()[0], Qt::LeftButton); // Alpha
        QCOMPARE(page.selectedPackage(), std::optional<int>(0));
        QVERIFY(static_cast<AppListTile *>(page.packageTiles()[0])->isSelected());
        // The pointer is used again after the second click, so the page has to refill this
        // document and not put a new one in its place.
        const QTextDocument *doc = page.details()->document();
        QCOMPARE(rulers(doc), 2); // each entry ends with a divider
        const QTextBlock title = blockWithText(doc, "Alpha Title");
        QVERIFY(title.isValid());
        QCOMPARE(title.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        QCOMPARE(title.charFormat().fontWeight(), int(QFont::Bold));
        QCOMPARE(title.blockFormat().topMargin(), 2 * blockWithText(doc, "plain").blockFormat().topMargin());
        // An indent of 2 gives 32, which is 16 a level.
        QCOMPARE(blockWithText(doc, "deeper").blockFormat().leftMargin(), 32.0);
        QCOMPARE(blockWithText(doc, "plain").blockFormat().leftMargin(), 0.0);

        QTest::mouseClick(page.packageTiles()[1], Qt::LeftButton); // Beta: the shared entry only
        QVERIFY(!static_cast<AppListTile *>(page.packageTiles()[0])->isSelected());
        QVERIFY(blockWithText(doc, "shared text").isValid());
        // The text of the entry that only Alpha has must be gone, which shows that a new selection
        // replaces the old texts and does not add to them.
        QVERIFY(!blockWithText(doc, "plain").isValid());
        QCOMPARE(rulers(doc), 1);
    }

    // The list is 300 wide where there is room; in a small window (the About tab at 500 x 400)
    // it gives way, so that the texts keep a readable width.
    void theTextsKeepAReadableWidth_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("listWidth");
        QTest::newRow("room") << 1200 << 300;
        // -1 asks for no exact list width. A list of 300 would leave the texts at most 90 of the
        // 390, below the 150 demanded at the end.
        QTest::newRow("smallest window") << 390 << -1;
    }
    void theTextsKeepAReadableWidth() {
        QFETCH(int, width);
        QFETCH(int, listWidth);
        const QList<LicenseEntry> entries{entry({"JACK Audio Connection Kit (libjack)"}, {{"text", 0}})};
        Licenses page([&]() -> QCoro::Task<QList<LicenseEntry>> { co_return entries; });
        page.resize(width, 300);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTRY_VERIFY(page.isGathered());
        QTRY_VERIFY(page.details()->isVisible());
        QWidget *list = page.packageTiles()[0];
        while (list->parentWidget() != page.details()->parentWidget()) list = list->parentWidget();
        if (listWidth > 0) QCOMPARE(list->width(), listWidth);
        QVERIFY2(page.details()->width() >= 150, qPrintable(QString::number(page.details()->width())));
    }

    void failingGatherSaysSo() {
        Licenses page([]() -> QCoro::Task<QList<LicenseEntry>> {
            throw AssetError("licenses/x.pkg.txt is missing");
            // Not reached, but it makes the lambda a coroutine: the exception is then kept in the
            // task and comes out when the page awaits it, not at the call itself.
            co_return {};
        });
        QTRY_VERIFY(page.findChild<QLabel *>("licensesError"));
        QVERIFY(page.findChild<QLabel *>("licensesError")->text().contains("licenses/x.pkg.txt is missing"));
        QVERIFY(!page.isGathered());
    }

    void backReturnsAndAcknowledgmentsGathersAnew() {
        // The registry outlives this test: the count it reaches is static.
        static int gathers = 0;
        LicenseRegistry::instance().addSource([]() -> QCoro::AsyncGenerator<LicenseEntry> {
            ++gathers;
            co_yield registryEntry();
        });
        Frame f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        VersionInformation *version = f.version();
        // Round 1 expects one gather in total and round 2 expects two, so reopening the page must
        // ask the registry again and not show a kept result.
        for (int round = 1; round <= 2; ++round) {
            QTest::mouseClick(version->licenseInformationButton(), Qt::LeftButton);
            QVERIFY(f.licenses());
            QTRY_VERIFY(f.licenses()->isGathered());
            QCOMPARE(gathers, round);
            QCOMPARE(f.licenses()->selectedPackage(), std::nullopt);
            QTest::mouseClick(f.licenses()->backButton(), Qt::LeftButton);
            // Compares pointers: going back must uncover the page that was there before, not build
            // one like it. The page count of 1 shows that the licences page has left the stack.
            QCOMPARE(f.version(), version); // the same version page, as it was
            QCOMPARE(f.about->stack()->pageCount(), 1);
        }
    }
};

QTEST_MAIN(AboutTest)
#include "about_test.moc"
