// Where the engine library is looked for when its directory has none: by its bare file
// name through the system's library search (ctest runs this with LD_LIBRARY_PATH set to
// the scripted engine's directory), with the fallback named in the load description.
#include "bridge_test_support.h"
#include "test_engine_client.h"

#include "core/async.h"
#include "engine/api/ui.h"
#include "engine/engine_lib.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include "../waits.h"

using namespace gl;
using gl::test::describe;
using gl::test::Failure;
using gl::test::failureOf;
using gl::test::ReplyTree;
using gl::test::TestEngine;

class BridgeBareNameTest : public QObject {
    Q_OBJECT

    QTemporaryDir work_;
    QString startDirectory_;

    static QString fallback(const QString &triedPath) {
        return QStringLiteral("by open(%1)(after trying %2 but it does not exist)")
            .arg(EngineLib::libraryFileName(), triedPath);
    }

private slots:
    void initTestCase() {
        QVERIFY2(qgetenv("LD_LIBRARY_PATH").contains(gl::test::testEngineDirectory("scripted").toLocal8Bit()),
                 "run through ctest, which puts the scripted engine on LD_LIBRARY_PATH");
        // A working directory without the build-output directory.
        startDirectory_ = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work_.path()));
    }

    void cleanupTestCase() { QDir::setCurrent(startDirectory_); }

    void namedDirectoryWithoutTheLibrary() {
        const QString dir = QDir(work_.path()).filePath(QStringLiteral("nowhere"));
        qputenv(EngineLib::directoryVariable(), dir.toLocal8Bit());
        EngineLib::instance().resetForTesting();
        const Failure f = failureOf([] { blockOn(EngineLib::instance().init()); });
        QVERIFY2(f.type == QLatin1String("none"), qPrintable(describe(f)));
        QCOMPARE(EngineLib::instance().setup().loadDescription(),
                 fallback(QDir(dir).filePath(EngineLib::libraryFileName())));

        // The library found by name is the one calls go to.
        TestEngine engine;
        QVERIFY(engine.attach(EngineLib::libraryFileName()));
        engine.reset();
        auto read = UIConfig::read();
        ReplyTree t;
        QVERIFY(engine.post(engine.lastPort("engine_wire__ui__ui_config_read"), t.success(t.list({t.number(5), t.number(6)}))));
        QCOMPARE(blockOn(std::move(read)), UIConfig(5, 6));
    }

    void noVariableAndNoBuildOutput() {
        qunsetenv(EngineLib::directoryVariable());
        EngineLib::instance().resetForTesting();
        const Failure f = failureOf([] { blockOn(EngineLib::instance().init()); });
        QVERIFY2(f.type == QLatin1String("none"), qPrintable(describe(f)));
        const QString tried = QDir(EngineLib::defaultLibraryDirectory()).filePath(EngineLib::libraryFileName());
        QCOMPARE(EngineLib::instance().setup().loadDescription(), fallback(tried));
        QVERIFY(EngineLib::instance().setup().loadDescription().endsWith(
            QStringLiteral("(after trying %1 but it does not exist)").arg(tried)));
    }
};

QTEST_GUILESS_MAIN(BridgeBareNameTest)
#include "bridge_bare_name_test.moc"
