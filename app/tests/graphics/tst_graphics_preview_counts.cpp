// The live preview with real handles, against the stand-in engine library that keeps
// each preview object's reference count: whatever the widget goes through - a normal
// life, a replacement, going while its preview is still being made - every count
// it took is given back, and the engine sees delete, then the handle's release.
#include "widgets/preview_fixture.h"

#include "core/async.h"
#include "engine/engine_lib.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include "../waits.h"

#include <dlfcn.h>

using namespace gl;

class TstGraphicsPreviewCounts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void countsBalance_data();
    void countsBalance();

private:
    QString takeLog() const { return QString::fromLatin1(takeLog_()); }
    int (*totalCount_)() = nullptr;
    const char *(*takeLog_)() = nullptr;
};

namespace {

PreviewFixtureConfig withEffect() {
    PreviewFixtureConfig c;
    c.effect = Effect("fx", std::nullopt, "Effect", EffectRuntime::wgsl, "src", {});
    return c;
}

void settle() {
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace

void TstGraphicsPreviewCounts::initTestCase() {
    const QByteArray dir = qgetenv("GLIMMERLOOM_ENGINE_DIR");
    QVERIFY2(!dir.isEmpty(), "GLIMMERLOOM_ENGINE_DIR names the stand-in engine's directory");
    blockOn(EngineLib::instance().init());
    const QByteArray path = QDir(QString::fromLocal8Bit(dir)).filePath(EngineLib::libraryFileName()).toLocal8Bit();
    void *handle = dlopen(path.constData(), RTLD_NOW | RTLD_NOLOAD);
    QVERIFY(handle);
    totalCount_ = reinterpret_cast<int (*)()>(dlsym(handle, "fake_total_preview_count"));
    takeLog_ = reinterpret_cast<const char *(*)()>(dlsym(handle, "fake_take_log"));
    QVERIFY(totalCount_ && takeLog_);
}

void TstGraphicsPreviewCounts::countsBalance_data() {
    QTest::addColumn<int>("settleBefore"); // event-loop rounds before the widget goes
    QTest::addColumn<int>("replaceWidth"); // 0: no replacement
    QTest::addColumn<bool>("replacementDone"); // else the widget goes while it runs
    QTest::addColumn<QString>("log");
    // Each call hands over one count ("inc") right before its entry point; the handle's
    // own count goes back once ("dec"), after the engine was told to delete.
    QTest::newRow("lives and goes") << 10 << 0 << true << "create inc stream inc run_effect inc delete dec";
    QTest::newRow("goes while its preview is made") << 0 << 0 << true << "create inc delete dec";
    QTest::newRow("replaced, then goes")
        << 10 << 60 << true
        << "create inc stream inc run_effect inc delete dec create inc stream inc run_effect inc delete dec";
    // Going while the old preview is being deleted: no replacement is made any more.
    QTest::newRow("goes while replacing") << 10 << 60 << false << "create inc stream inc run_effect inc delete dec";
}

void TstGraphicsPreviewCounts::countsBalance() {
    QFETCH(int, settleBefore);
    QFETCH(int, replaceWidth);
    QFETCH(bool, replacementDone);
    QFETCH(QString, log);
    takeLog();
    auto widget = std::make_unique<PreviewFixtureFixed>(withEffect(), 200, PreviewSources{});
    for (int i = 0; i < settleBefore; ++i) QCoreApplication::processEvents();
    if (replaceWidth) {
        widget->setConfiguration(withEffect(), replaceWidth);
        if (replacementDone) settle();
    }
    widget.reset();
    settle();
    QCOMPARE(takeLog(), log);
    QCOMPARE(totalCount_(), 0);
}

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    TstGraphicsPreviewCounts test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_graphics_preview_counts.moc"
