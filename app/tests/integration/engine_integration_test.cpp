// The bridge with the real engine library: start, status, app events, the stored window
// size and the release notes, read back by a second process on the same data directory;
// calls the engine does not serve yet answer with an EngineCallError that says so.
#include "real_engine.h"

#include "core/async.h"
#include "engine/api/app_events.h"
#include "engine/api/app_releases.h"
#include "engine/api/engine_status.h"
#include "engine/api/initialize.h"
#include "engine/api/ui.h"
#include "engine/engine_api.h"
#include "engine/engine_lib.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include "../waits.h"

#include <cstdio>
#include <functional>

using namespace gl;
using gl::test::describe;
using gl::test::Failure;
using gl::test::failureOf;

namespace {

constexpr const char *kReadBack = "--read-back";

// The second process: what the first one stored.
int readBack() {
    gl::test::useRealEngine();
    try {
        blockOn(EngineLib::instance().init());
        const UIConfig size = blockOn(UIConfig::read());
        blockOn(initializeEngine());
        const bool isNew = blockOn(isNewRelease());
        blockOn(shutdownEngine());
        std::printf("%.17g %.17g %s\n", size.windowWidth(), size.windowHeight(), isNew ? "new" : "seen");
        return 0;
    } catch (...) {
        std::fprintf(stderr, "%s\n", describeException(std::current_exception()).toLocal8Bit().constData());
        return 1;
    }
}

} // namespace

class EngineIntegrationTest : public QObject {
    Q_OBJECT

    QTemporaryDir data_;

private slots:
    void initTestCase() {
        const Failure f = gl::test::startBridgeOn(data_);
        QVERIFY2(f.type == QLatin1String("none"), qPrintable(describe(f)));
    }

    void startAndStatus() {
        StreamSubscription events;
        std::vector<AppEvent> received;
        events = createAppEventStream().listen(this, [&](const AppEvent &e) { received.push_back(e); });
        // The size is read at start without waiting for the engine to start.
        auto size = UIConfig::read();
        auto start = initializeEngine();
        QCOMPARE(blockOn(std::move(size)), UIConfig(1280, 800));
        blockOn(std::move(start));
        QVERIFY(blockOn(getEngineStatus()) == EngineStatus(EngineStatus_Running{}));
        QTRY_VERIFY(!received.empty());
        QVERIFY(received.back() == AppEvent(AppEvent_EngineStatusChanged{EngineStatus_Running{}}));
        events.cancel();
    }

    void windowSizeAndReleaseSurviveARestart() {
        blockOn(UIConfig(1234.5, 777.3).write());
        const UIConfig stored(1234.5, double(777.3f));
        QCOMPARE(blockOn(UIConfig::read()), stored);

        QVERIFY(blockOn(isNewRelease()));
        QVERIFY(!blockOn(getLatestReleaseVersion()).isEmpty());
        QVERIFY(!blockOn(getNewReleaseNotes()).isEmpty());
        blockOn(acknowledgeRelease());

        // A running engine holds its data directory: the second process reads it after this one stopped.
        blockOn(shutdownEngine());
        QProcess second;
        second.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kReadBack)});
        QVERIFY(second.waitForFinished(120000));
        const QByteArray err = second.readAllStandardError();
        QVERIFY2(second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0, err.constData());
        QCOMPARE(second.readAllStandardOutput().trimmed(),
                 QStringLiteral("%1 %2 seen").arg(stored.windowWidth(), 0, 'g', 17).arg(stored.windowHeight(), 0, 'g', 17).toUtf8());
    }

    void cleanupTestCase() { blockOn(shutdownEngine()); }
};

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], kReadBack) == 0) return readBack();
    EngineIntegrationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "engine_integration_test.moc"
