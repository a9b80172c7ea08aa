// The hub account service of the provider stack: keeps the login to the hub in the system's
// secure store, restores it at start, signs in, up and out, and asks for verification e-mails.
// Everything below the shell finds it with Cloud::of(widget); changed() is its redraw.
#pragma once

#include "data/hub_client.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <string>

namespace gl {

class SecureStore;

// A failed sign in or sign up: a text meant for the user.
class CloudAuthException : public std::exception {
public:
    explicit CloudAuthException(QString message) : message_(std::move(message)), what_(message_.toStdString()) {}
    const QString &message() const { return message_; }
    const char *what() const noexcept override { return what_.c_str(); }

private:
    QString message_;
    std::string what_;
};

// Seconds since the epoch and one-shot timers; tests replace it to move time on.
class CloudClock : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual qint64 nowSeconds() const;
    virtual void singleShot(qint64 seconds, QObject *context, std::function<void()> then);
};

class Cloud : public QObject {
    Q_OBJECT
public:
    static constexpr auto kStorageKey = "glimmerloom_auth";
    static constexpr qint64 kResendDelaySeconds = 3600;
    static constexpr int kQuitWaitMs = 3000;

    struct Options {
        // The hub's base address; empty: GLIMMERLOOM_HUB_URL, else the built-in local address.
        QString hubAddress;
        // Taken over by the service; none: the system's store (service "glimmerloom").
        SecureStore *store = nullptr;
        // Taken over by the service; none: the real clock.
        CloudClock *clock = nullptr;
        int requestTimeoutMs = HubClient::kDefaultTimeoutMs;
        // Restore only when restore() is called (the shell waits for its first frame).
        bool restoreLater = false;
    };

    // Starts restoring the login at once, unless restoreLater; nothing waits for it.
    explicit Cloud(Options options, QObject *parent = nullptr);
    explicit Cloud(QObject *parent = nullptr) : Cloud(Options{}, parent) {}
    ~Cloud() override;

    static Cloud &of(const QObject *from);
    // Starts restoring the login (once; again does nothing).
    void restore();
    static QString defaultHubAddress();

    bool isSignedIn() const;
    bool isVerified() const;
    QString email() const;
    QString name() const;
    bool canResendVerification() const { return canResendVerification_; }
    // Why the login cannot be kept in a secure store ("" while it can).
    QString storeProblem() const { return storeProblem_; }
    bool isRestoring() const { return restoring_; }
    bool restoreStarted() const { return restoreStarted_; }
    bool isWriting() const { return writing_; }
    HubClient *hubClient() const { return hubClient_; }

    QCoro::Task<void> signInWithPassword(QString email, QString password);
    QCoro::Task<void> signUpWithPassword(QString email, QString name, QString password);
    void signOut();
    // Never fails; at most one accepted request per kResendDelaySeconds.
    QCoro::Task<void> sendVerificationEmail();
    // Fails with CloudAuthException.
    QCoro::Task<void> requestPasswordReset(QString email);
    // Waits (at most timeoutMs) until the queued writes have reached the store; run when the application quits.
    void finishWrites(int timeoutMs);

signals:
    void changed();
    // The restore at start (with its refresh) has ended.
    void restored();
    // Every write asked for so far has reached the store.
    void writesDone();

private:
    QCoro::Task<void> initHubClient();
    void store(QString value);
    QCoro::Task<void> drainWrites();
    QJsonObject record() const;

    Options options_;
    SecureStore *store_;
    CloudClock *clock_;
    QPointer<HubClient> hubClient_;
    bool canResendVerification_ = true;
    bool verificationRunning_ = false;
    bool restoring_ = true;
    bool restoreStarted_ = false;
    bool writing_ = false;
    QString storeProblem_;
    QList<QString> pendingWrites_;
};

} // namespace gl
