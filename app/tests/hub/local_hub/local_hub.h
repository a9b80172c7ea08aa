// A local hub for tests and for trying the app by hand: the auth collection "users" of a
// PocketBase server over HTTP/1.1 on 127.0.0.1, with its routes, status codes, JSON bodies,
// validation codes and HS256-signed tokens with "exp", plus switches for faults.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>

#include <functional>

class QTcpSocket;

namespace gl::test {

class LocalHub : public QObject {
    Q_OBJECT
public:
    enum class Fault {
        none,
        badRequest,  // 400 with the field error set by setFieldError
        tooMany,     // 429
        serverError, // 500
        drop,        // the connection closes without an answer
        hang,        // no answer ever comes
        slow,        // the answer comes after slowMs
        html,        // 200 with an HTML page
        huge,        // 200 with a 10 MiB body
        invalidJson, // 200 with a body that is not JSON
        textExp,     // sign in and refresh answer a token whose "exp" is not a number
    };

    struct Request {
        QByteArray method;
        QByteArray path;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    // An e-mail the hub sent: "request-verification" or "request-password-reset", and the address.
    struct Mail {
        QString kind;
        QString to;
        bool operator==(const Mail &) const = default;
    };

    struct User {
        QString id;
        QString email;
        QString name;
        QString password;
        bool verified = false;
        QString created;
    };

    explicit LocalHub(QObject *parent = nullptr);
    // Listens on 127.0.0.1 only; port 0 picks a free one.
    bool listen(quint16 port = 0);
    quint16 port() const;
    QString baseUrl() const;

    // The fault of one route's action ("auth-with-password", "records", ...), or of all when empty.
    void setFault(Fault fault, const QString &action = {});
    // No faults, no recorded requests and no sent mails.
    void reset() {
        faults_.clear();
        requests_.clear();
        mails_.clear();
    }
    void setFieldError(const QString &field, const QString &code, const QString &message);
    void setSlowMs(int ms) { slowMs_ = ms; }
    void setTokenLifetime(qint64 seconds) { tokenLifetime_ = seconds; }
    void setClock(std::function<qint64()> nowSeconds) { now_ = std::move(nowSeconds); }

    User &addUser(const QString &email, const QString &name, const QString &password, bool verified = false);
    const QList<User> &users() const { return users_; }
    User *user(const QString &email);
    const QList<Request> &requests() const { return requests_; }
    int countOf(const QString &action) const;
    void clearRequests() { requests_.clear(); }
    // The mails sent so far, in order; only an address of an account gets one.
    const QList<Mail> &mails() const { return mails_; }

    // A token signed for the user, with the given expiry.
    QString tokenFor(const User &user, qint64 exp) const;
    QJsonObject recordOf(const User &user) const;

signals:
    void requestReceived(const QString &action);

private:
    struct Answer {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
    };
    void onConnection();
    void onReadable(QTcpSocket *socket);
    void handle(QTcpSocket *socket, Request request);
    Answer route(const Request &request, const QString &action);
    Answer authWithPassword(const QJsonObject &body);
    Answer authRefresh(const Request &request);
    Answer createRecord(const QJsonObject &body);
    Answer requestEmail(const QString &action, const QJsonObject &body);
    Answer login(const User &user);
    const User *userOfToken(const QByteArray &token) const;
    Fault faultOf(const QString &action) const;
    static void send(QTcpSocket *socket, const Answer &answer);
    static Answer error(int status, const QString &message, const QJsonObject &data = {});

    QTcpServer server_;
    QList<User> users_;
    QList<Request> requests_;
    QList<Mail> mails_;
    QHash<QTcpSocket *, QByteArray> buffers_;
    QMap<QString, Fault> faults_;
    QJsonObject fieldError_;
    int slowMs_ = 2000;
    qint64 tokenLifetime_ = 14 * 24 * 3600;
    std::function<qint64()> now_;
    QByteArray secret_;
};

} // namespace gl::test
