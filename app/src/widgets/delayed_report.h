// A change held back a moment before it is reported, so that a drag or a run of typing
// reports once. A member of its editor: what is still pending when the editor closes is
// dropped, unless the editor flushed it first.
#pragma once

#include <QMetaObject>
#include <QTimer>

#include <functional>

class QWidget;

namespace gl {

class DelayedReport {
public:
    DelayedReport(QObject *owner, int delayMs, std::function<void()> report, Qt::TimerType type = Qt::CoarseTimer);

    void restart() { timer_.start(); }
    void cancel() { timer_.stop(); }
    bool isPending() const { return timer_.isActive(); }
    int remainingMs() const { return timer_.remainingTime(); } // -1 when none is pending
    // Reports a pending change now; false when none was pending.
    bool flush();
    // Runs `flush` (the editor's own, which may take in more first) at the start of every
    // navigation request of the guard service above `editor`: a held-back change must reach
    // the guard. Connected once, when the editor is shown with such a service above it.
    void flushOnNavigationRequests(QWidget *editor, std::function<void()> flush);

private:
    QTimer timer_;
    std::function<void()> report_;
    QMetaObject::Connection navigation_;
};

} // namespace gl
