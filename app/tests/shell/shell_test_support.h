// Small helpers of the shell tests: an awaitable gate and a scratch data directory.
#pragma once

#include "engine/engine_lib.h"
#include "core/async.h"
#include "core/log.h"
#include "theme/app_theme.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <algorithm>

namespace gl::test {

// A task that waits until open() (or fails when opened with fail()).
class Gate : public QObject {
    Q_OBJECT
public:
    QCoro::Task<void> wait() {
        QPointer<Gate> self(this);
        if (!opened_) co_await qCoro(this, &Gate::opened);
        if (self && failed_) throw std::runtime_error("gate failed");
    }
    void open() {
        opened_ = true;
        emit opened();
    }
    void fail() {
        failed_ = true;
        open();
    }
    bool isOpen() const { return opened_; }
signals:
    void opened();

private:
    bool opened_ = false;
    bool failed_ = false;
};

// Takes the console lines while it lives, so a test can wait for a reported failure.
struct LogCapture {
    QStringList lines;
    LogCapture() { setLogSink([this](LogLevel, const QString &line) { lines.append(line); }); }
    ~LogCapture() { setLogSink({}); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;
    bool has(const QString &part) const {
        return std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.contains(part); });
    }
};

// Loads the real engine library once per test process, on a fresh data directory.
inline void initRealEngine(QTemporaryDir &dataDir) {
    qputenv("GLIMMERLOOM_DATA_DIR", dataDir.path().toUtf8());
    if (!EngineLib::instance().isInitialized()) blockOn(EngineLib::instance().init());
}

// GL_SCREENSHOT_DIR (docs/screenshots) makes tests save pictures of the screens they
// drive; set, the application's look is installed as at start (call from initTestCase).
inline QString screenshotDir() { return qEnvironmentVariable("GL_SCREENSHOT_DIR"); }
inline void installLookForScreenshots() {
    if (!screenshotDir().isEmpty()) AppMaterial::install(*qApp);
}
inline void saveScreenshot(QWidget &window, const QString &name) {
    if (screenshotDir().isEmpty()) return;
    // The last layout before the picture (grab paints).
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    window.grab().save(QStringLiteral("%1/%2.png").arg(screenshotDir(), name));
}

} // namespace gl::test
