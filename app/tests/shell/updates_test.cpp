// The update checker against a feed served on 127.0.0.1 by the test.
#include "core/log.h"
#include "data/app_updates.h"
#include "feed_server.h"
#include "shell_test_support.h"
#include "../waits.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryFile>
#include <QTcpSocket>

#include <cstdio>
#include <unistd.h>
#include <utility>

using namespace gl;
using gl::test::appcast;
using gl::test::FeedServer;

namespace {

// Runs the updater and the status object above it against a local server whose reply the tests
// change between checks. Creating the status object starts the first check; later ones are asked
// for by hand, and each answer arrives through the event loop, so the tests poll for it. The
// address rules and the parsing of the feed are tested on their own, without a server. The tests
// share one process environment, so the feed variable set by one is what the next one finds.
QStringList names(const QList<AppUpdateStatus> &list) {
    QStringList out;
    for (auto s : list) out.append(toString(s));
    return out;
}

} // namespace

class UpdatesTest : public QObject {
    Q_OBJECT

private slots:
    void feedAddressRules_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("accepted");
        // Encrypted addresses may name any host, while plain http is accepted for the local
        // machine only.
        QTest::newRow("https") << "https://downloads.example.org/windows/versions.xml" << true;
        QTest::newRow("http loopback") << "http://127.0.0.1:8080/windows/versions.xml" << true;
        QTest::newRow("http localhost") << "http://localhost/windows/versions.xml" << true;
        QTest::newRow("http elsewhere") << "http://downloads.example.org/windows/versions.xml" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        // No scheme at all, so it is refused like any other address that is not http or https.
        QTest::newRow("garbage") << "off/windows/versions.xml" << false;
    }
    void feedAddressRules() {
        QFETCH(QString, url);
        QFETCH(bool, accepted);
        bool ok = true;
        try {
            AppUpdater::validateFeedUrl(url);
        } catch (const UpdaterError &) {
            ok = false;
        }
        QCOMPARE(ok, accepted);
    }

    void feedAddressComesFromTheEnvironmentWithTheFixedPath() {
        qputenv(AppUpdater::kFeedVariable, "https://mirror.example.org/");
        // The base address ends in a slash and the fixed path is joined to it with a single one.
        QCOMPARE(AppUpdater::feedUrlFromEnvironment(), QStringLiteral("https://mirror.example.org/windows/versions.xml"));
        qunsetenv(AppUpdater::kFeedVariable);
        // Without the variable a built-in address is used, which must be an https one.
        QVERIFY(AppUpdater::feedUrlFromEnvironment().startsWith(QLatin1String("https://")));
        // Stays set for the tests that follow, so an updater that takes its address from the
        // environment finds checks turned off.
        qputenv(AppUpdater::kFeedVariable, "off");
    }

    void newestItemOfAnAppcast_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("newest"); // empty: none; "!": malformed
        // Versions are compared number by number: 10 is above 2, although "1.10.0" sorts before
        // "1.2.0" as text. The newest stands in the middle, so taking the first or the last item
        // would fail.
        QTest::newRow("several") << appcast({"0.9.0", "1.10.0", "1.2.0"}) << "1.10.0";
        // A valid feed without items is not an error: there is simply no newest item.
        QTest::newRow("empty channel") << appcast({}) << "";
        QTest::newRow("element version")
            << QByteArray("<rss xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel><item>"
                          "<sparkle:version>2.0</sparkle:version></item></channel></rss>")
            << "2.0";
        QTest::newRow("truncated") << appcast({"1.0"}).left(60) << "!";
        QTest::newRow("not an appcast") << QByteArray("<html><body>hi</body></html>") << "!";
    }
    void newestItemOfAnAppcast() {
        QFETCH(QByteArray, xml);
        QFETCH(QString, newest);
        try {
            const auto item = AppUpdater::newestItem(xml);
            // Reached only if nothing was thrown, so a row marked as malformed fails here.
            QVERIFY(newest != QLatin1String("!"));
            QCOMPARE(item ? item->version : QString(), newest);
        } catch (const UpdaterError &) {
            QCOMPARE(newest, QStringLiteral("!"));
        }
    }

    void statusFollowsTheChecks() {
        FeedServer feed;
        // The feed offers just the version that is running, so the first check must end as up to
        // date.
        feed.body = appcast({"0.1.0"});
        AppUpdater updater;
        updater.setCurrentVersion(QStringLiteral("0.1.0"));
        QObject root;
        AppUpdates updates(&root, &updater, feed.feed());
        QList<AppUpdateStatus> seen;
        connect(&updates, &AppUpdates::statusChanged, this, [&](AppUpdateStatus s) { seen.append(s); });
        QCOMPARE(toString(updates.status()), toString(AppUpdateStatus::checkingForUpdate)); // before any event
        QTRY_COMPARE(toString(updates.status()), toString(AppUpdateStatus::upToDate));
        QCOMPARE(feed.paths.value(0), QStringLiteral("/windows/versions.xml"));
        // One hour, in seconds.
        QCOMPARE(updater.scheduledCheckInterval(), 3600);

        // A manual check passes through checking to its new answer.
        seen.clear();
        feed.body = appcast({"0.1.0", "0.2.0"});
        blockOn(updates.checkForUpdates());
        // blockOn() returns once the check has been asked for; its answer can come later.
        QTRY_COMPARE(toString(updates.status()), toString(AppUpdateStatus::updateAvailable));
        QCOMPARE(names(seen), names({AppUpdateStatus::checkingForUpdate, AppUpdateStatus::updateAvailable}));

        // An error ends the check as failed, never as one still under way.
        for (int status : {500, 200}) {
            // Two different failures: a server error with any body, and a successful reply whose
            // XML breaks off in the middle. Both must end in the same status.
            feed.status = status;
            feed.body = status == 200 ? QByteArray("<rss><channel><item>") : QByteArray("oops");
            seen.clear();
            // A fresh capture for each round, so the error line found below belongs to this check
            // and not to the one before.
            test::LogCapture log;
            blockOn(updates.checkForUpdates());
            QTRY_VERIFY(log.has(QStringLiteral("updater error: "))); // the check has ended
            QCOMPARE(names(seen), names({AppUpdateStatus::checkingForUpdate, AppUpdateStatus::checkFailed}));
        }
    }

    void unreachableFeedIsAnErrorEvent() {
        // The system picks a free port and the server then closes, which leaves a loopback address
        // where the connection is refused.
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost);
        const quint16 port = closed.serverPort();
        closed.close();
        struct Listener : UpdaterListener {
            QStringList errors;
            void onUpdaterError(const UpdaterError &e) override { errors.append(e.toString()); }
        } listener;
        AppUpdater updater;
        updater.addListener(&listener);
        blockOn(updater.setFeedURL(QStringLiteral("http://127.0.0.1:%1/windows/versions.xml").arg(port)));
        blockOn(updater.checkForUpdates(false));
        // One failed check gives one error event.
        QTRY_COMPARE(listener.errors.size(), 1);
        QVERIFY(listener.errors.first().startsWith(QLatin1String("UpdaterError(")));
        updater.removeListener(&listener);
    }

    // A check asked for while one runs is answered by that check, and says so at once.
    void aCheckRequestedWhileOneRunsReportsChecking() {
        FeedServer feed;
        feed.body = appcast({"0.1.0"});
        AppUpdater updater;
        updater.setCurrentVersion(QStringLiteral("0.1.0"));
        QObject root;
        AppUpdates updates(&root, &updater, feed.feed());
        QTRY_COMPARE(toString(updates.status()), toString(AppUpdateStatus::upToDate));

        // From here the server keeps requests open without a reply, so the check stays under way
        // for as long as the test needs.
        feed.holding = true;
        QList<AppUpdateStatus> seen;
        connect(&updates, &AppUpdates::statusChanged, this, [&](AppUpdateStatus s) { seen.append(s); });
        blockOn(updates.checkForUpdates());
        // The request must have reached the server before the second check is asked for, or the
        // two would not overlap.
        QTRY_COMPARE(feed.held.size(), 1);
        blockOn(updates.checkForUpdates());
        // Compared without polling: the second request has to report checking by the time it
        // returns, while the reply is still held.
        QCOMPARE(names(seen), names({AppUpdateStatus::checkingForUpdate, AppUpdateStatus::checkingForUpdate}));
        feed.release();
        QTRY_COMPARE(toString(updates.status()), toString(AppUpdateStatus::upToDate));
        QCOMPARE(feed.paths.size(), 2); // the start's check and one more, not two
    }

    // GLIMMERLOOM_UPDATE_FEED=off: no address, no check, no schedule, and nothing on the console.
    void turnedOffChecksNothingQuietly() {
        const QByteArray before = qgetenv(AppUpdater::kFeedVariable);
        qputenv(AppUpdater::kFeedVariable, AppUpdater::kFeedOff);
        QTemporaryFile err;
        QVERIFY(err.open());
        // Text buffered earlier must go to the real console before the switch, or it would land in
        // the file and fail the test.
        std::fflush(stderr);
        std::fflush(stdout);
        // Copies of the real descriptors, needed to put the console back afterwards.
        const int savedErr = dup(fileno(stderr));
        const int savedOut = dup(fileno(stdout));
        // Redirected at descriptor level, so output is caught whichever way it is written, through
        // stdio or directly.
        dup2(err.handle(), fileno(stderr));
        dup2(err.handle(), fileno(stdout));
        {
            AppUpdater updater;
            QObject root;
            // No address is passed, so it comes from the environment variable set above.
            AppUpdates updates(&root, &updater);
            blockOn(updates.checkForUpdates());
            test::settleEvents(); // anything detached would have run and printed by now
            QVERIFY(updater.feedUrl().isEmpty());
            QCOMPARE(updater.scheduledCheckInterval(), 0);
            QCOMPARE(toString(updates.status()), toString(AppUpdateStatus::checksOff));
        }
        // Flushed while the file is still in place; text left in the buffers would otherwise go to
        // the console and escape the comparison. The updater is already destroyed here, so
        // anything printed as it went is included.
        std::fflush(stderr);
        std::fflush(stdout);
        dup2(savedErr, fileno(stderr));
        dup2(savedOut, fileno(stdout));
        ::close(savedErr);
        ::close(savedOut);
        qputenv(AppUpdater::kFeedVariable, before);
        // The redirected streams share the file's offset, which has moved past whatever they
        // wrote, so reading has to start again from the beginning.
        err.seek(0);
        QCOMPARE(QString::fromUtf8(err.readAll()), QString());
    }

    // The console lines of the checker's events, each through the one logging function.
    void updaterEventsPrintTheirConsoleLines() {
        QList<QPair<LogLevel, QString>> lines;
        // The sink writes into a local list by reference, so it is removed below before the list
        // goes away.
        setLogSink([&](LogLevel level, const QString &line) { lines.append({level, line}); });
        AppUpdater updater;
        QObject root;
        // Plain http to another host is refused, so no real check mixes its events with the ones
        // called by hand here.
        AppUpdates updates(&root, &updater, QStringLiteral("http://downloads.example.org/windows/versions.xml"));
        updates.onUpdaterUpdateAvailable(AppcastItem{});
        updates.onUpdaterUpdateDownloaded(AppcastItem{});
        updates.onUpdaterError(UpdaterError("feed unreachable"));
        // Prints nothing, so the error line must remain the last one.
        updates.onUpdaterUpdateNotAvailable();
        setLogSink({});
        // The download line is shorter than the name of its handler; the exact text is compared.
        const QList<QPair<LogLevel, QString>> expected{{LogLevel::info, QStringLiteral("onUpdaterUpdateAvailable")},
                                                       {LogLevel::info, QStringLiteral("onUpdaterDownloaded")},
                                                       {LogLevel::info, QStringLiteral("updater error: UpdaterError(feed unreachable)")}};
        // Only the last three lines count, since the refused address may log something before
        // them.
        QCOMPARE(lines.mid(lines.size() - 3), expected);
    }

    // No check was made, so none is shown as under way; a manual check cannot start either.
    void aRejectedFeedAddressMeansNoCheckAndNoSchedule() {
        AppUpdater updater;
        QObject root;
        AppUpdates updates(&root, &updater, QStringLiteral("http://downloads.example.org/windows/versions.xml"));
        test::settleEvents(); // the refused start would have moved something by now
        QCOMPARE(toString(updates.status()), toString(AppUpdateStatus::checkFailed));
        QCOMPARE(updater.scheduledCheckInterval(), 0);
        // Even a late answer of "no update" must not turn the failure into up to date.
        updates.onUpdaterUpdateNotAvailable();
        // The caller of a manual check gets the refusal as an exception rather than as a status
        // change.
        QVERIFY_THROWS_EXCEPTION(UpdaterError, blockOn(updates.checkForUpdates()));
        QCOMPARE(toString(updates.status()), toString(AppUpdateStatus::checkFailed));
        QCOMPARE(toString(AppUpdateStatus::updateDownloaded), QStringLiteral("AppUpdateStatus.updateDownloaded"));
    }
};

// Supplies main() with an application object, whose event loop the polling above depends on.
QTEST_MAIN(UpdatesTest)
#include "updates_test.moc"
