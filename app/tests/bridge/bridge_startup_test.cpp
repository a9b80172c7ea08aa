// Loading and setting up the engine library: calls before initialisation, libraries that
// cannot be opened, lack set-up or call entry points or were built from another ABI
// header, a second initialisation, where the library is looked for, and the shutdown
// watcher. The first cases need a process in which no engine library is loaded yet, so
// the functions run in the order written.
#include "bridge_test_support.h"
#include "test_engine_client.h"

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
using gl::test::ReplyTree;
using gl::test::TestEngine;
using gl::test::testEngineDirectory;

namespace {

QString libraryIn(const char *variant) { return QDir(testEngineDirectory(variant)).filePath(EngineLib::libraryFileName()); }

Failure initWith(const char *variant) {
    EngineLib::instance().resetForTesting();
    qputenv(EngineLib::directoryVariable(), testEngineDirectory(variant).toLocal8Bit());
    return failureOf([] { blockOn(EngineLib::instance().init()); });
}

// Every call function of the application-wide modules, called and dropped.
const std::vector<std::pair<const char *, std::function<void()>>> &callFunctions() {
    static const std::vector<std::pair<const char *, std::function<void()>>> calls = {
        {"UIConfig.read", [] { (void)UIConfig::read(); }},
        {"UIConfig.write", [] { (void)UIConfig(800, 600).write(); }},
        {"initializeEngine", [] { (void)initializeEngine(); }},
        {"shutdownEngine", [] { (void)shutdownEngine(); }},
        {"getEngineStatus", [] { (void)getEngineStatus(); }},
        {"createAppEventStream", [] { (void)createAppEventStream(); }},
        {"isNewRelease", [] { (void)isNewRelease(); }},
        {"getLatestReleaseVersion", [] { (void)getLatestReleaseVersion(); }},
        {"getNewReleaseNotes", [] { (void)getNewReleaseNotes(); }},
        {"acknowledgeRelease", [] { (void)acknowledgeRelease(); }},
    };
    return calls;
}

// In a child process: initialisations that fail, succeed and are repeated; the watcher
// must be made once, by the first library that could make it.
int watcherChild() {
    const Failure noCallback = initWith("no_shutdown_callback");
    if (noCallback.type != QLatin1String("EngineArgumentError")) return 10;
    if (initWith("scripted").type != QLatin1String("none")) return 11;
    if (initWith("scripted").type != QLatin1String("none")) return 12;
    if (initWith("lacking_calls").type != QLatin1String("none")) return 13;
    TestEngine scripted, lacking;
    if (!scripted.attach(libraryIn("scripted")) || !lacking.attach(libraryIn("lacking_calls"))) return 14;
    std::printf("%d %d\n%s\n", scripted.calls_of("engine_create_shutdown_callback"),
                lacking.calls_of("engine_create_shutdown_callback"), noCallback.message.toUtf8().constData());
    std::fflush(stdout);
    return 0;
}

// In a child process started from a copy of this executable: initialises with no directory
// named and prints how the library was found.
int defaultDirectoryChild() {
    qunsetenv(EngineLib::directoryVariable());
    const Failure f = failureOf([] { blockOn(EngineLib::instance().init()); });
    if (f.type != QLatin1String("none")) {
        std::printf("%s\n", describe(f).toUtf8().constData());
        return 20;
    }
    std::printf("%s\n", EngineLib::instance().setup().loadDescription().toUtf8().constData());
    return 0;
}

} // namespace

class BridgeStartupTest : public QObject {
    Q_OBJECT

    void checkCallsFailBeforeInit() {
        const size_t ports = PortRegistry::instance().openCount();
        for (const auto &[name, call] : callFunctions()) {
            const Failure f = failureOf(call);
            VERIFY_AT(f.type == QLatin1String("EngineStateError") && f.message.contains("has not been initialized") &&
                          f.message.contains("Await EngineLib.init()"),
                      QByteArray(name) + ": " + describe(f).toUtf8());
        }
        QCOMPARE(PortRegistry::instance().openCount(), ports);
    }

private slots:
    void callsBeforeInitFailAtOnce() {
        if (TestEngine::isLoaded(libraryIn("scripted"))) QSKIP("needs a process without a loaded engine library");
        QVERIFY(!EngineLib::instance().isInitialized());
        checkCallsFailBeforeInit();
        // Nothing was looked up: no engine library is even loaded.
        QVERIFY(!TestEngine::isLoaded(EngineLib::libraryFileName()));
    }

    void libraryThatCannotBeOpened() {
        if (TestEngine::isLoaded(libraryIn("scripted"))) QSKIP("needs a process without a loaded engine library");
        QTemporaryDir empty;
        qputenv(EngineLib::directoryVariable(), empty.path().toLocal8Bit());
        Failure f = failureOf([] { blockOn(EngineLib::instance().init()); });
        VERIFY_AT(f.type == QLatin1String("EngineLoadError") && f.message.contains(EngineLib::libraryFileName()),
                  describe(f));
        QVERIFY(!EngineLib::instance().isInitialized());

        QTemporaryDir corrupt;
        const QString path = QDir(corrupt.path()).filePath(EngineLib::libraryFileName());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a shared library");
        file.close();
        qputenv(EngineLib::directoryVariable(), corrupt.path().toLocal8Bit());
        f = failureOf([] { blockOn(EngineLib::instance().init()); });
        VERIFY_AT(f.type == QLatin1String("EngineLoadError") && f.message.contains(path), describe(f));
        QVERIFY(!EngineLib::instance().isInitialized());
        checkCallsFailBeforeInit();
    }

    // Set-up calls only what it must, in order, and hands over the host's post function.
    void initHandsOverHostFunctions() {
        if (TestEngine::isLoaded(libraryIn("scripted"))) QSKIP("needs a process without a loaded engine library");
        const Failure f = initWith("scripted");
        VERIFY_AT(f.type == QLatin1String("none"), describe(f));
        TestEngine engine;
        QVERIFY(engine.attach(libraryIn("scripted")));
        QCOMPARE(engine.callNames(), (std::vector<std::string>{"engine_content_hash", "engine_store_post_function",
                                                               "engine_init_api_table", "engine_create_shutdown_callback"}));
        QCOMPARE(engine.allocation_count(), 0);
        QCOMPARE(EngineLib::instance().api().wire().resolvedCount(), 0);
        QVERIFY(engine.stored_post_function() == &PortRegistry::post);
        const auto *host = static_cast<const gl_host_api *>(engine.stored_host_api());
        QVERIFY(host != nullptr);
        QCOMPARE(host->size, uint32_t(sizeof(gl_host_api)));
        QCOMPARE(host->version, GL_HOST_API_VERSION);
        QVERIFY(host->post == &PortRegistry::post);
        QCOMPARE(EngineLib::instance().setup().loadDescription(), QStringLiteral("by open(%1)").arg(libraryIn("scripted")));

        // With the library loaded but the state gone, a call still looks nothing up.
        EngineLib::instance().resetForTesting();
        engine.reset();
        checkCallsFailBeforeInit();
        QCOMPARE(engine.call_count(), 0);
        QCOMPARE(engine.allocation_count(), 0);
    }

    void secondInitIsRefused() {
        VERIFY_AT(initWith("scripted").type == QLatin1String("none"), "first init");
        TestEngine engine;
        QVERIFY(engine.attach(libraryIn("scripted")));
        engine.reset();
        EngineApiImpl *first = &EngineLib::instance().api();
        const Failure f = failureOf([] { blockOn(EngineLib::instance().init()); });
        VERIFY_AT(f.type == QLatin1String("EngineStateError") && f.message.contains("must not be initialized twice"),
                  describe(f));
        QCOMPARE(&EngineLib::instance().api(), first);
        QCOMPARE(engine.call_count(), 0);

        auto read = UIConfig::read();
        ReplyTree t;
        QVERIFY(engine.post(engine.lastPort("engine_wire__ui__ui_config_read"),
                            t.success(t.list({t.number(300), t.number(200)}))));
        QCOMPARE(blockOn(std::move(read)), UIConfig(300, 200));
    }

    void contentHashMismatchIsRejected() {
        const Failure f = initWith("wrong_hash");
        TestEngine engine;
        QVERIFY(engine.attach(libraryIn("wrong_hash")));
        void *handle = dlopen(libraryIn("wrong_hash").toLocal8Bit().constData(), RTLD_NOW | RTLD_NOLOAD);
        QVERIFY(handle);
        const auto libraryHash = reinterpret_cast<int32_t (*)()>(dlsym(handle, "engine_content_hash"));
        dlclose(handle);
        QVERIFY(libraryHash);
        const QString bridge = QString::number(EngineLib::bridgeContentHash());
        const QString library = QString::number(libraryHash());
        QVERIFY(bridge != library);
        VERIFY_AT(f.type == QLatin1String("EngineStateError") && f.message.contains("out of sync") &&
                      f.message.contains(bridge) && f.message.contains(library) &&
                      f.message.indexOf(bridge) < f.message.indexOf(library),
                  describe(f));
        // Rejected before the library was handed anything.
        QCOMPARE(engine.calls_of("engine_store_post_function"), 0);
        QCOMPARE(engine.calls_of("engine_init_api_table"), 0);
        QCOMPARE(engine.calls_of("engine_create_shutdown_callback"), 0);
        QVERIFY(engine.stored_post_function() == nullptr);
        QVERIFY(!EngineLib::instance().isInitialized());
        checkCallsFailBeforeInit();
    }

    void missingSetupEntryPoints() {
        struct Row {
            const char *variant;
            const char *entryPoint;
            bool explainsLoad; // the two whose absence means the library is not what it should be
        };
        const Row rows[] = {
            {"no_content_hash", "engine_content_hash", true},
            {"no_post_function", "engine_store_post_function", true},
            {"no_api_table", "engine_init_api_table", false},
        };
        for (const Row &row : rows) {
            const Failure f = initWith(row.variant);
            const QByteArray label = QByteArray(row.variant) + ": " + describe(f).toUtf8();
            VERIFY_AT(f.type == QLatin1String("EngineArgumentError") &&
                          f.message.contains(QStringLiteral("'%1'").arg(QLatin1String(row.entryPoint))),
                      label);
            const QString explanation =
                QStringLiteral("\nThis often means the engine library was not loaded correctly."
                               "\nDebug information of the external library: by open(%1)"
                               "\nOriginal stack trace: ")
                    .arg(libraryIn(row.variant));
            VERIFY_AT(f.message.contains(explanation) == row.explainsLoad, label);
            VERIFY_AT(!EngineLib::instance().isInitialized(), label);
        }
        // The state stayed empty, so a later init may succeed.
        VERIFY_AT(initWith("scripted").type == QLatin1String("none"), "init after failures");
        // This process has its shutdown watcher already, so the callback is not even looked up
        // (without one, the init fails: see shutdownWatcherIsMadeOnce).
        VERIFY_AT(initWith("no_shutdown_callback").type == QLatin1String("none"), "init without a shutdown callback");
    }

    // A library without some call entry points initialises and fails only where they are
    // needed, before anything is allocated or a port is left open.
    void missingCallEntryPoints() {
        VERIFY_AT(initWith("lacking_calls").type == QLatin1String("none"), "init");
        TestEngine engine;
        QVERIFY(engine.attach(libraryIn("lacking_calls")));
        engine.reset();
        const size_t ports = PortRegistry::instance().openCount();

        Failure f = failureOf([] { (void)UIConfig(640, 480).write(); });
        VERIFY_AT(f.type == QLatin1String("EngineArgumentError") && f.message.contains("'engine_wire__ui__ui_config_write'"),
                  describe(f));
        QCOMPARE(engine.allocation_count(), 0);
        QCOMPARE(PortRegistry::instance().openCount(), ports);

        f = failureOf([] { (void)createAppEventStream(); });
        VERIFY_AT(f.type == QLatin1String("EngineArgumentError") &&
                      f.message.contains("'engine_wire__app_events__create_app_event_stream'"),
                  describe(f));
        QCOMPARE(engine.allocation_count(), 0);
        QCOMPARE(PortRegistry::instance().openCount(), ports);

        // A missing allocator: the entry point is never called.
        auto &api = EngineLib::instance().api();
        f = failureOf([&api] {
            (void)api.handler().executeAsync(unitCodec(), [&api](int64_t port) {
                auto *fn = api.wire().engine_wire__scene__scene_reorder();
                fn(port, api.cst_encode_list_prim_i_64_strict({1, 2}));
            });
        });
        VERIFY_AT(f.type == QLatin1String("EngineArgumentError") &&
                      f.message.contains("'engine_cst_new_list_prim_i_64_strict'"),
                  describe(f));
        QCOMPARE(engine.calls_of("engine_wire__scene__scene_reorder"), 0);
        QCOMPARE(PortRegistry::instance().openCount(), ports);

        // A sync call reports the missing entry point as a panic of the native step.
        f = failureOf([&api] {
            api.handler().executeSync(codecOf<QString>(decode::text),
                                      [&api] { return api.wire().engine_wire__effect__effect_create()(); });
        });
        VERIFY_AT(f.type == QLatin1String("EnginePanic") && f.message.startsWith("EXECUTE_SYNC_ABORT ") &&
                      f.message.contains("'engine_wire__effect__effect_create'"),
                  describe(f));
        QCOMPARE(engine.calls_of("engine_free_sync_reply"), 0);

        // The entry points it has keep working.
        auto status = getEngineStatus();
        ReplyTree t;
        QVERIFY(engine.post(engine.lastPort("engine_wire__engine_status__get_engine_status"),
                            t.success(t.list({t.int64(0)}))));
        QVERIFY(blockOn(std::move(status)) == EngineStatus(EngineStatus_Stopped{}));
    }

    // engine_free_sync_reply is needed only by the first sync call, which then fails before
    // the engine is called, so no reply is left unfreed.
    void missingFreeSyncReply() {
        VERIFY_AT(initWith("no_free_sync_reply").type == QLatin1String("none"), "init");
        TestEngine engine;
        QVERIFY(engine.attach(libraryIn("no_free_sync_reply")));
        engine.reset();
        auto &api = EngineLib::instance().api();
        const Failure f = failureOf([&api] {
            api.handler().executeSync(codecOf<QString>(decode::text),
                                      [&api] { return api.wire().engine_wire__effect__effect_create()(); });
        });
        VERIFY_AT(f.type == QLatin1String("EnginePanic") && f.message.contains("'engine_free_sync_reply'"), describe(f));
        QCOMPARE(engine.calls_of("engine_wire__effect__effect_create"), 0);
    }

    // Without the variable, the directory at the executable's place: a copy of this test in
    // bin/ finds the library in lib/ beside bin/, whatever the working directory holds. The
    // working directory's build/release/lib has a library of another build, which would fail.
    void defaultDirectoryBesideTheExecutable() {
        QTemporaryDir tree, work;
        QVERIFY(QDir(tree.path()).mkpath(QStringLiteral("bin")) && QDir(tree.path()).mkpath(QStringLiteral("lib")));
        const QString copy = QDir(tree.path()).filePath(QStringLiteral("bin/startup_test"));
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
        QVERIFY(QFile::setPermissions(copy, QFile::permissions(copy) | QFileDevice::ExeOwner));
        const QString beside = QDir(tree.path()).filePath(QStringLiteral("lib/") + EngineLib::libraryFileName());
        QVERIFY(QFile::link(libraryIn("scripted"), beside));
        QVERIFY(QDir(work.path()).mkpath(QStringLiteral("build/release/lib")));
        QVERIFY(QFile::link(libraryIn("wrong_hash"),
                            QDir(work.path()).filePath(QStringLiteral("build/release/lib/") + EngineLib::libraryFileName())));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QString::fromLatin1(EngineLib::directoryVariable()));
        child.setProcessEnvironment(env);
        child.setWorkingDirectory(work.path());
        child.start(copy, {QStringLiteral("--default-directory-child")});
        QVERIFY(child.waitForFinished(120000));
        const QByteArray out = child.readAllStandardOutput().trimmed();
        VERIFY_AT(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, out + child.readAllStandardError());
        QCOMPARE(QString::fromUtf8(out), QStringLiteral("by open(%1)").arg(QDir(tree.path()).canonicalPath() +
                                                                          QStringLiteral("/lib/") + EngineLib::libraryFileName()));
    }

    void shutdownWatcherIsMadeOnce() {
        QTemporaryDir dir;
        const QString log = QDir(dir.path()).filePath(QStringLiteral("shutdown.log"));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TEST_ENGINE_SHUTDOWN_LOG"), log);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--watcher-child")});
        QVERIFY(child.waitForFinished(120000));
        const QByteArray err = child.readAllStandardError();
        VERIFY_AT(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                  "exit code " + QByteArray::number(child.exitCode()) + ": " + err);
        // The failed init made no watcher; the first good one did; the repeated ones did not.
        const QList<QByteArray> lines = child.readAllStandardOutput().trimmed().split('\n');
        QCOMPARE(lines.size(), qsizetype(2));
        QCOMPARE(lines[0], QByteArray("1 0"));
        // A missing shutdown callback fails init with a plain argument error, not explained.
        VERIFY_AT(lines[1].contains("'engine_create_shutdown_callback'") && !lines[1].contains("Debug information"),
                  lines[1]);
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("shutdown(null)\n"));
    }
};

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--watcher-child") == 0) return watcherChild();
    if (argc > 1 && qstrcmp(argv[1], "--default-directory-child") == 0) return defaultDirectoryChild();
    BridgeStartupTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "bridge_startup_test.moc"
