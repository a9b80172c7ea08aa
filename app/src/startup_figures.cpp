#include "startup_figures.h"

#include <QFile>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace gl {

namespace {

long long monotonicMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

long long processCpuMs() {
    timespec cpu{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    return static_cast<long long>(cpu.tv_sec) * 1000 + cpu.tv_nsec / 1000000;
}

// One line each on stdout, flushed, for the benchmark that reads them.
void print(const QString &line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

bool isGlDriverFile(const QByteArray &path) {
    static const char *const kParts[] = {"libLLVM", "libgallium", "_dri.so", "mesa", "libglapi", "libGLdispatch",
                                         "libGLX", "libEGL", "libGL.so", "libOpenGL", "libgbm", "libdrm",
                                         "libz3", "libsensors", "libelf", "libxshmfence"};
    for (const char *part : kParts)
        if (path.contains(part)) return true;
    return false;
}

} // namespace

long residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

long glDriverResidentKiB() {
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly)) return 0;
    long total = 0;
    bool inDriver = false;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        const qsizetype space = line.indexOf(' ');
        if (space <= 0) continue;
        if (line.at(space - 1) != ':') { // a mapping's header: "start-end perms offset dev inode [path]"
            const qsizetype slash = line.indexOf('/');
            inDriver = slash > 0 && isGlDriverFile(line.mid(slash));
        } else if (inDriver && line.startsWith("Rss:")) {
            total += line.mid(4).trimmed().split(' ').value(0).toLong();
        }
    }
    return total;
}

StartupReport::StartupReport(std::function<qint64()> sinceMainMs, QObject *parent)
    : QObject(parent), sinceMainMs_(std::move(sinceMainMs)) {
    QTimer::singleShot(int(std::max<qint64>(0, 1000 - sinceMainMs_())), this,
                       [] { print(QStringLiteral("first second cpu %1 ms").arg(processCpuMs())); });
}

void StartupReport::windowPainted() {
    if (painted_) return;
    painted_ = true;
    // Shown means painted: the figures are taken on the turn after the window's first
    // paint, when its picture has gone to the display.
    QTimer::singleShot(0, this, [this] {
        print(QStringLiteral("window shown after %1 ms").arg(sinceMainMs_()));
        print(QStringLiteral("window shown at monotonic %1 us").arg(monotonicMicroseconds()));
        // All threads' CPU time so far: what the start costs, whatever else the machine does.
        print(QStringLiteral("window shown with cpu %1 ms").arg(processCpuMs()));
    });
}

void StartupReport::frameBuilt(std::function<void()> done) {
    // Idle: the frame stands, and its signal graph has had time to start.
    QTimer::singleShot(1000, this, [done = std::move(done)] {
        const long rss = residentKiB();
        print(QStringLiteral("idle resident memory %1 KiB").arg(rss));
        print(QStringLiteral("idle resident memory without gl %1 KiB").arg(rss - glDriverResidentKiB()));
        done();
    });
}

} // namespace gl
