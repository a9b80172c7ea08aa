// Small helpers of the shell tests: an awaitable gate and a scratch data directory.
#pragma once

#include "engine/engine_lib.h"
#include "core/async.h"

#include <QObject>
#include <QTemporaryDir>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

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

// Loads the real engine library once per test process, on a fresh data directory.
inline void initRealEngine(QTemporaryDir &dataDir) {
    qputenv("GLIMMERLOOM_DATA_DIR", dataDir.path().toUtf8());
    if (!EngineLib::instance().isInitialized()) blockOn(EngineLib::instance().init());
}

} // namespace gl::test
