// Start-up: load and check the engine library, then run the application object.
//   --screenshot PATH   save a picture of the window DELAY ms after it is shown, then exit
//   --screenshot-delay DELAY (default 1500)
//   --screenshot-click X,Y  before the screenshot, a left click at that window position
//                       (repeatable; one every 400 ms from the window's showing on)
//   --report-startup    print when the window was first painted (milliseconds since main,
//                       and the monotonic clock for a caller that spawned the process), and
//                       the resident memory one second after the frame was built (for the
//                       start-up benchmark)
#include "app.h"
#include "core/async.h"
#include "core/log.h"
#include "engine/engine_lib.h"
#include "startup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QWidget>
#include <QTimer>

#include <ctime>

#ifndef GL_APP_VERSION
#define GL_APP_VERSION "0.1.0"
#endif

namespace {

long residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

long long monotonicMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// A press and release on the widget under a window position, as a user's click would
// arrive (no window manager or input tool is needed for the screenshots).
void clickAt(QWidget *window, QPoint at) {
    QWidget *target = window->childAt(at);
    if (!target) target = window;
    const QPointF local = target->mapFrom(window, at);
    const QPointF global = window->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

} // namespace

int main(int argc, char **argv) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("GlimmerLoom"));
    QApplication::setApplicationVersion(QStringLiteral(GL_APP_VERSION));

    try {
        gl::blockOn(gl::EngineLib::instance().init());
    } catch (const std::exception &e) {
        // Nothing is shown: without a matching engine there is no application.
        gl::logError(QString::fromLocal8Bit(e.what()));
        return 1;
    }

    gl::prepareApplication(app);

    QString screenshotPath;
    int screenshotDelay = 1500;
    bool reportStartup = false;
    QList<QPoint> screenshotClicks;
    const QStringList args = QApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--screenshot") && i + 1 < args.size()) screenshotPath = args[++i];
        else if (args[i] == QLatin1String("--screenshot-delay") && i + 1 < args.size()) screenshotDelay = args[++i].toInt();
        else if (args[i] == QLatin1String("--screenshot-click") && i + 1 < args.size()) {
            const QStringList xy = args[++i].split(QLatin1Char(','));
            if (xy.size() == 2) screenshotClicks.append(QPoint(xy[0].toInt(), xy[1].toInt()));
        } else if (args[i] == QLatin1String("--report-startup")) reportStartup = true;
    }

    gl::App root;
    QObject::connect(&root, &gl::App::windowReady, &root, [&] {
        if (reportStartup) {
            // Shown means painted: the figures are taken on the turn after the window's first
            // paint, when its picture has gone to the display.
            QObject::connect(root.window(), &gl::AppWindow::painted, &root, [&] {
                QTimer::singleShot(0, &root, [&] {
                    gl::logInfo(QStringLiteral("window shown after %1 ms").arg(sinceStart.elapsed()));
                    gl::logInfo(QStringLiteral("window shown at monotonic %1 us").arg(monotonicMicroseconds()));
                    // All threads' CPU time so far: what the start costs, whatever else the machine does.
                    timespec cpu{};
                    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
                    gl::logInfo(QStringLiteral("window shown with cpu %1 ms")
                                    .arg(static_cast<long long>(cpu.tv_sec) * 1000 + cpu.tv_nsec / 1000000));
                });
            }, Qt::SingleShotConnection);
        }
        if (!screenshotPath.isEmpty()) {
            for (qsizetype c = 0; c < screenshotClicks.size(); ++c)
                QTimer::singleShot(400 * static_cast<int>(c + 1), &root, [&root, at = screenshotClicks[c]] {
                    clickAt(root.window(), at);
                });
            QTimer::singleShot(screenshotDelay + 400 * static_cast<int>(screenshotClicks.size()), &root, [&root, screenshotPath] {
                if (!root.window()->grab().save(screenshotPath))
                    gl::logError(QStringLiteral("cannot save ") + screenshotPath);
                root.window()->close();
            });
        }
    });
    if (reportStartup) {
        // Idle: the frame stands, and its signal graph has had time to start.
        QObject::connect(&root, &gl::App::frameBuilt, &root, [&root] {
            QTimer::singleShot(1000, &root, [&root] {
                gl::logInfo(QStringLiteral("idle resident memory %1 KiB").arg(residentKiB()));
                root.window()->close();
            });
        });
    }
    root.start();
    return QApplication::exec();
}
