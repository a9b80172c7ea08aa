// Run from an installed copy: plays a JavaScript effect on an engine preview through the
// engine library of GLIMMERLOOM_ENGINE_DIR and checks that the engine, its JavaScript
// module and libnode were all mapped from below the prefix given, not from a build tree.
// Prints what it found; exits 0 only when a frame of the effect's colour arrived.
#include "core/async.h"
#include "engine/api/effect.h"
#include "engine/api/fixture_preview.h"
#include "engine/api/initialize.h"
#include "engine/engine_lib.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace gl;

namespace {

// The mapped files whose names say they are ours or V8's.
QStringList mappedRuntimeFiles() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    QStringList files;
    if (!maps.open(QIODevice::ReadOnly)) return files;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash < 0) continue;
        const QString path = QString::fromLocal8Bit(line.mid(slash));
        const QString name = QFileInfo(path).fileName();
        if ((name.startsWith(QLatin1String("libglimmerloom")) || name.startsWith(QLatin1String("libnode"))) &&
            !files.contains(path))
            files << path;
    }
    return files;
}

int fail(const QString &why) {
    std::fprintf(stderr, "install check: %s\n", qPrintable(why));
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) return fail(QStringLiteral("usage: install_check PREFIX"));
    const QString prefix = QDir(QString::fromLocal8Bit(argv[1])).canonicalPath();
    try {
        blockOn(EngineLib::instance().init());
        blockOn(initializeEngine());
        std::shared_ptr<FixturePreview> preview = blockOn(FixturePreview::create(3));
        bool lit = false;
        auto stream = preview->stream();
        auto subscription = stream.listen(&app, [&](const LightData &frame) {
            if (frame.colors && frame.colors->size() == 3 && frame.colors->front() == RgbColor{10, 200, 30}) lit = true;
        });
        const Effect effect = Effect::create().copyWith(
            std::nullopt, std::nullopt, QStringLiteral("Check"), EffectRuntime::javascript,
            QStringLiteral("function render(frame) {\n"
                           "  const lights = [];\n"
                           "  for (let i = 0; i < frame.count; i++) lights.push([10, 200, 30]);\n"
                           "  return lights;\n"
                           "}\n"));
        blockOn(preview->runEffect(effect));
        QTimer deadline;
        deadline.setSingleShot(true);
        deadline.start(60000);
        while (!lit && deadline.isActive()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        if (!lit) return fail(QStringLiteral("no frame of the effect's colour within a minute"));
        subscription.cancel();
        blockOn(shutdownEngine());
    } catch (const std::exception &e) {
        return fail(QString::fromLocal8Bit(e.what()));
    }
    const QStringList files = mappedRuntimeFiles();
    for (const QString &file : files) std::printf("mapped %s\n", qPrintable(file));
    for (const char *needed : {"libglimmerloom_engine.so", "libglimmerloom_js.so", "libnode.so"})
        if (!std::any_of(files.begin(), files.end(), [&](const QString &f) { return f.contains(QLatin1String(needed)); }))
            return fail(QStringLiteral("%1 is not mapped").arg(QLatin1String(needed)));
    for (const QString &file : files)
        if (!QFileInfo(file).canonicalFilePath().startsWith(prefix + u'/'))
            return fail(QStringLiteral("%1 lies outside %2").arg(file, prefix));
    std::printf("a JavaScript effect played from %s\n", qPrintable(prefix));
    return 0;
}
