// Start-up: load and check the engine library, then run the application object.
//   --screenshot PATH   save a picture of the window DELAY ms after it is shown, then exit
//   --screenshot-delay DELAY (default 1500)
//   --screenshot-click X,Y  before the screenshot, a left click at that window position
//                       (repeatable; one every 400 ms from the window's showing on)
//   --report-startup    print when the window was first painted and when its first full
//                       frame was (milliseconds since main, and the monotonic clock for a
//                       caller that spawned the process), the CPU by then and one second
//                       later; then end with standard input (for the start-up benchmark)
#include "shell/app.h"
#include "core/async.h"
#include "core/log.h"
#include "engine/engine_lib.h"
#include "shell/startup.h"
#include "shell/startup_figures.h"
#include "theme/app_theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QWidget>
#include <QTimer>

#include <ctime>
#include <malloc.h>
#include <thread>

#ifndef GL_APP_VERSION
#define GL_APP_VERSION "0.1.0"
#endif

namespace {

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
    // glibc gives each new thread an arena of its own, up to eight per core; the engine's dozen
    // threads allocate little, and their arenas' first pages stay resident for nothing.
    mallopt(M_ARENA_MAX, 2);
    // Loading the engine library takes about as long as connecting to the window system.
    std::thread engineLoad(&gl::EngineLib::preload);
    gl::AppMaterial::preferBundledFonts();
    QApplication app(argc, argv);
    engineLoad.join();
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
    gl::StartupReport *report =
        reportStartup ? new gl::StartupReport([&sinceStart] { return sinceStart.elapsed(); }, &root) : nullptr;
    QObject::connect(&root, &gl::App::windowReady, &root, [&] {
        if (report)
            QObject::connect(root.window(), &gl::AppWindow::painted, report, &gl::StartupReport::windowPainted,
                             Qt::SingleShotConnection);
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
    if (report)
        QObject::connect(&root, &gl::App::frameBuilt, report,
                         [&root, report] { report->watchFrame(root.window(), [&root] { root.window()->close(); }); });
    root.start();
    return QApplication::exec();
}
