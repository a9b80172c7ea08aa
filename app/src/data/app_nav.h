// The navigation guard: at most one function that decides whether the user may leave
// the current item or page (an editor's save-changes dialog).
#pragma once

#include <QObject>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace gl {

class AppNavigation : public QObject {
    Q_OBJECT
public:
    // Answers true (go on), false (stay) or nothing (counts as true).
    using Guard = std::function<QCoro::Task<std::optional<bool>>()>;

    explicit AppNavigation(QObject *parent = nullptr) : QObject(parent) {}

    // The one guard slot, set by plain assignment; a later store replaces an earlier one.
    Guard onNavigationRequest;

    // True without a guard, else the guard's answer. Never changes the guard; a guard that
    // fails makes this fail.
    QCoro::Task<bool> requestNavigation();
    void clearNavigationRequest() { onNavigationRequest = nullptr; }

    // The guard of the application frame above `from` (always present below the frame).
    static AppNavigation &of(const QObject *from);

signals:
    // At the start of every request, before the guard is read: editors that hold back
    // edits (delayed reports) hand them on here, so the guard sees them.
    void navigationRequested();
};

} // namespace gl
