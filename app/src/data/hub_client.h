// The hub's REST client: the auth collection "users" of a PocketBase server, its auth store
// (token and user record), and the rule that decides whether a token is still valid.
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>
#include <string>

class QNetworkAccessManager;

namespace gl {

// A failed hub request: the HTTP status (0 when no usable answer came) and the answer's JSON object.
class HubError : public std::exception {
public:
    HubError(int status, QJsonObject body, QString reason = {});
    int status() const { return status_; }
    const QJsonObject &body() const { return body_; }
    // The validation code the hub gave for a field ("data.<field>.code"), "" when none.
    QString fieldCode(const QString &field) const;
    // Status and the hub's own message: never a request's content.
    QString describe() const;
    const char *what() const noexcept override { return what_.c_str(); }

private:
    int status_;
    QJsonObject body_;
    QString reason_;
    std::string what_;
};

// A JWT whose payload "exp" (an integer, or a text holding one) lies after nowSeconds.
// The signature is not checked: the hub does that.
bool isTokenValid(const QString &token, qint64 nowSeconds);

// The login: a token and the user record as the hub gave it.
struct HubLogin {
    QString token;
    QJsonObject record;
    bool operator==(const HubLogin &) const = default;
    // The stored form: {"token": ..., "model": ...}.
    QString toStoredText() const;
};

// The base address the hub is reached at: https, or plain http to a loopback host only.
// Gives an invalid QUrl (and the reason) for anything else.
QUrl checkedHubAddress(const QString &text, QString *reason = nullptr);

class HubClient : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxAnswerBytes = 1 << 20;
    static constexpr int kDefaultTimeoutMs = 15000;

    HubClient(QUrl base, HubLogin login, std::function<qint64()> nowSeconds, QObject *parent = nullptr);

    const HubLogin &login() const { return login_; }
    bool hasValidToken() const;
    // Replaces the login; every change is signalled, so the holder can store it.
    void setLogin(HubLogin login);
    void clear() { setLogin({}); }
    void setTimeoutMs(int ms) { timeoutMs_ = ms; }

    // The requests; each fails with HubError. Sign in and refresh replace the login (a refresh only
    // while the login it was sent with is still the current one).
    QCoro::Task<void> authWithPassword(QString email, QString password);
    QCoro::Task<void> authRefresh();
    QCoro::Task<void> createUser(QString email, QString name, QString password);
    QCoro::Task<void> requestVerification(QString email);
    QCoro::Task<void> requestPasswordReset(QString email);

signals:
    void loginChanged(const gl::HubLogin &login);

private:
    QCoro::Task<QJsonObject> post(QString action, QJsonObject body);
    void takeLogin(const QJsonObject &answer);

    QUrl base_;
    HubLogin login_;
    std::function<qint64()> now_;
    QNetworkAccessManager *network();
    QNetworkAccessManager *network_ = nullptr;
    int timeoutMs_ = kDefaultTimeoutMs;
};

} // namespace gl
