// Run from an installed copy: plays a JavaScript effect on an engine preview through the
// engine library of GLIMMERLOOM_ENGINE_DIR and checks that the engine, the effect host, its
// JavaScript module and libnode were all mapped from below the prefix given, not from a build
// tree, and that V8 stayed out of this process; and that the MIDI module is found there.
// Prints what it found; exits 0 only when a frame of the effect's colour arrived.
#include "core/async.h"
#include "engine/api/effect.h"
#include "engine/api/fixture_preview.h"
#include "engine/api/initialize.h"
#include "engine/api/midi.h"
#include "engine/engine_errors.h"
#include "engine/engine_lib.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace gl;

namespace {

// The mapped files of a process whose names say they are ours or V8's.
QStringList mappedRuntimeFiles(const QString &pid = QStringLiteral("self")) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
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

// The processes this one started (the effect host and its spare).
QStringList children() {
    QStringList pids;
    const QString self = QString::number(QCoreApplication::applicationPid());
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        // pid (comm) state ppid ...: the name may hold spaces, so read after its closing bracket.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1 && rest[1] == self.toLatin1()) pids << pid;
    }
    return pids;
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
    QStringList hostFiles;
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
        // The effect plays in the host: what it runs on is mapped there, while it runs.
        for (const QString &pid : children()) {
            const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath();
            if (!exe.endsWith(QLatin1String("/glimmerloom_effect_host"))) continue;
            hostFiles << exe;
            for (const QString &file : mappedRuntimeFiles(pid))
                if (!hostFiles.contains(file)) hostFiles << file;
        }
        subscription.cancel();
        // No MIDI system may answer here; what matters is that the module behind the listing opened.
        try {
            blockOn(MidiPortId::available());
        } catch (const EngineCallError &e) {
            if (e.message().contains(QLatin1String("no MIDI input")))
                return fail(QStringLiteral("the MIDI module was not found: ") + e.message());
        }
        blockOn(shutdownEngine());
    } catch (const std::exception &e) {
        return fail(QString::fromLocal8Bit(e.what()));
    }
    const QStringList own = mappedRuntimeFiles();
    const auto has = [](const QStringList &files, const char *needed) {
        return std::any_of(files.begin(), files.end(), [&](const QString &f) { return f.contains(QLatin1String(needed)); });
    };
    for (const QString &file : own) std::printf("mapped %s\n", qPrintable(file));
    for (const QString &file : hostFiles) std::printf("mapped in the effect host %s\n", qPrintable(file));
    for (const char *needed : {"libglimmerloom_engine.so", "libglimmerloom_midi.so"})
        if (!has(own, needed)) return fail(QStringLiteral("%1 is not mapped").arg(QLatin1String(needed)));
    for (const char *needed : {"glimmerloom_effect_host", "libglimmerloom_js.so", "libnode.so"})
        if (!has(hostFiles, needed)) return fail(QStringLiteral("%1 is not mapped in the effect host").arg(QLatin1String(needed)));
    if (has(own, "libnode.so")) return fail(QStringLiteral("libnode is mapped in the application's process"));
    QStringList files = own + hostFiles;
    for (const QString &file : files)
        if (!QFileInfo(file).canonicalFilePath().startsWith(prefix + u'/'))
            return fail(QStringLiteral("%1 lies outside %2").arg(file, prefix));
    std::printf("a JavaScript effect played from %s\n", qPrintable(prefix));
    return 0;
}
