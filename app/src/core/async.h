// The coroutine conventions of the application.
//  - Every asynchronous operation is a QCoro::Task<T> (eager: it runs until its
//    first suspension when called).
//  - A task nobody awaits goes through detach(): an exception escaping into the
//    event loop would end the process, so detach catches and prints it.
//  - After every co_await in a widget, check a LifetimeGuard before touching the
//    widget: it may have been destroyed while the task was suspended.
//  - blockOn() runs a task to completion in a nested event loop (start-up, tests);
//    unlike QCoro::waitFor it also returns when the task throws.
#pragma once

#include <QEventLoop>
#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>

namespace gl {

void printDetachedFailure(const QString &what, std::exception_ptr error);
// For a view that carries on after any failure: an EngineCallError is the engine's
// answer, which the view handles as such; anything else (a panic, a reply that does not
// decode) is printed as well.
void printUnlessEngineFailure(const QString &what, std::exception_ptr error);

// Runs a task to its end without awaiting it; a failure is printed, never thrown.
template <typename T>
void detach(QCoro::Task<T> &&task, QString what = QString()) {
    [](QCoro::Task<T> t, QString label) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) {
            printDetachedFailure(label, std::current_exception());
        }
    }(std::move(task), std::move(what));
}

// True while the guarded object exists. Copyable, so it survives into a coroutine frame.
class LifetimeGuard {
public:
    explicit LifetimeGuard(const QObject *object) : object_(const_cast<QObject *>(object)) {}
    explicit operator bool() const { return !object_.isNull(); }
    bool alive() const { return !object_.isNull(); }

private:
    QPointer<QObject> object_;
};

// Awaits `task`: its value, or none when it failed, for a caller that goes on without it.
template <typename T>
QCoro::Task<std::optional<T>> valueOrNone(QCoro::Task<T> task) {
    std::optional<T> value;
    try {
        value = co_await std::move(task);
    } catch (...) {
        // None.
    }
    co_return value;
}

// Awaits the task `start` makes and keeps what either threw in `failure` (left null when it ends
// well), for a caller that handles the failure itself. An out-parameter: QCoro's Task cannot carry
// an exception_ptr as its value.
template <typename Start>
QCoro::Task<void> catchFailure(Start start, std::exception_ptr &failure) {
    try {
        auto task = start();
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
}

template <typename T>
T blockOn(QCoro::Task<T> task) {
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;
    std::optional<Stored> result;
    auto runner = [&]() -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                result = true;
            } else {
                result = co_await std::move(task);
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = runner();
    if (!done) loop.exec();
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

} // namespace gl
