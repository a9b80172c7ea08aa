/*
 * Puts a callback behind a single-shot timer: each restart begins the wait again, so a run of
 * changes is reported once, after the last.
 */
#include "widgets/delayed_report.h"

#include "core/services.h"
#include "data/app_nav.h"

#include <QWidget>

namespace gl {

DelayedReport::DelayedReport(QObject *owner, int delayMs, std::function<void()> report, Qt::TimerType type)
    : report_(std::move(report)) {
    timer_.setSingleShot(true);
    timer_.setTimerType(type);
    timer_.setInterval(delayMs);
    QObject::connect(&timer_, &QTimer::timeout, owner, [this] { report_(); });
}

bool DelayedReport::flush() {
    if (!timer_.isActive()) return false;
    // Stopped before the report, so the change is not reported twice and a restart from within the
    // report begins a new wait.
    timer_.stop();
    report_();
    return true;
}

void DelayedReport::flushOnNavigationRequests(QWidget *editor, std::function<void()> flush) {
    // Looked up once the editor has its place: the guard must see the change.
    if (navigation_) return;
    if (auto *navigation = lookupService<AppNavigation>(editor))
        navigation_ = QObject::connect(navigation, &AppNavigation::navigationRequested, editor, std::move(flush));
}

} // namespace gl
