// Helpers of the hub tests: a clock moved by hand, stores that fail or record their writes,
// tokens made to measure, and stderr captured at the file-descriptor level.
#pragma once

#include "core/async.h"
#include "data/cloud.h"
#include "data/secure_store.h"
#include "local_hub.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QList>
#include <QTemporaryFile>
#include <QTimer>
#include <qcoro/qcorosignal.h>

#include <cstdio>
#include <unistd.h>

namespace gl::test {

class ManualClock : public CloudClock {
    Q_OBJECT
public:
    qint64 nowSeconds() const override { return now_; }
    void singleShot(qint64 seconds, QObject *context, std::function<void()> then) override {
        timers_.append({now_ + seconds, QPointer<QObject>(context), std::move(then)});
    }
    void advance(qint64 seconds) {
        now_ += seconds;
        for (qsizetype i = 0; i < timers_.size();) {
            if (timers_[i].due <= now_) {
                Timer t = timers_.takeAt(i);
                if (t.context) t.then();
            } else {
                ++i;
            }
        }
    }
    qint64 now_ = 1'800'000'000;

private:
    struct Timer {
        qint64 due;
        QPointer<QObject> context;
        std::function<void()> then;
    };
    QList<Timer> timers_;
};

// The system's store under a service of its own, recording each write once it has landed; a
// write can be held back a while, so that later changes queue behind it.
class RecordingStore : public KeychainStore {
    Q_OBJECT
public:
    explicit RecordingStore(QString service) : KeychainStore(std::move(service)) {}
    QCoro::Task<void> write(QString key, QString value) override {
        QPointer<RecordingStore> self(this);
        if (writeDelayMs > 0) {
            QTimer delay;
            delay.setSingleShot(true);
            delay.start(writeDelayMs);
            co_await qCoro(&delay, &QTimer::timeout);
        }
        auto run = KeychainStore::write(key, value);
        co_await std::move(run);
        if (self) written.append(value);
    }
    int writeDelayMs = 0;
    QList<QString> written;
};

// No secure store on this system.
class MissingStore : public SecureStore {
    Q_OBJECT
public:
    QCoro::Task<std::optional<QString>> read(QString) override {
        throw SecureStoreError(QStringLiteral("no secure storage is available on this system"));
        co_return std::nullopt;
    }
    QCoro::Task<void> write(QString, QString) override {
        ++writes;
        throw SecureStoreError(QStringLiteral("no secure storage is available on this system"));
        co_return;
    }
    int writes = 0;
};

// The message of the CloudAuthException a call ends with, "" when it succeeds.
inline QString failureOf(QCoro::Task<void> task) {
    try {
        blockOn(std::move(task));
    } catch (const CloudAuthException &e) {
        return e.message();
    }
    return {};
}

inline QByteArray base64Url(const QByteArray &data) {
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// A token whose payload is the given JSON text (signature not valid for any hub).
inline QString tokenWithPayload(const QByteArray &payload) {
    return QString::fromLatin1(base64Url(R"({"alg":"HS256","typ":"JWT"})") + '.' + base64Url(payload) + ".c2ln");
}

inline QString storedLogin(const QString &token, const QJsonObject &record) {
    return HubLogin{token, record}.toStoredText();
}

// Everything written to file descriptor 2 while it lives (Qt's messages included).
class StderrCapture {
public:
    StderrCapture() {
        file_.open();
        std::fflush(stderr);
        saved_ = dup(2);
        dup2(file_.handle(), 2);
    }
    ~StderrCapture() { stop(); }
    QByteArray stop() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            dup2(saved_, 2);
            close(saved_);
            saved_ = -1;
            QFile read(file_.fileName());
            read.open(QIODevice::ReadOnly);
            text_ = read.readAll();
        }
        return text_;
    }

private:
    QTemporaryFile file_;
    int saved_ = -1;
    QByteArray text_;
};

// Whether the tests can run: they need the test session's keyring (scripts/ctest_session.sh).
inline bool haveKeyring() { return !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"); }
inline constexpr auto kNoKeyring = "needs the test session's keyring (scripts/ctest_session.sh)";

// A service name of this test process's own in the session's keyring.
inline QString testService(const char *what) {
    return QStringLiteral("glimmerloom-test-%1-%2").arg(QCoreApplication::applicationPid()).arg(QLatin1String(what));
}

} // namespace gl::test
