// Small helpers of the shell tests: an awaitable gate and a scratch data directory.
#pragma once

#include "engine/engine_lib.h"
#include "core/async.h"
#include "core/log.h"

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

} // namespace gl::test
