/*
 * Talks to the hub's user collection over HTTP with JSON bodies and holds the current login. Each
 * request method builds a body and hands it to post, which adds the token while it is valid, waits
 * for the reply and turns it into a JSON object or a HubError. Sign in and refresh pass that
 * object to takeLogin, which checks it and replaces the login through setLogin, and loginChanged
 * tells the holder. The other requests leave the login alone. The waits are coroutine suspensions,
 * so the login can change, or the client go away, before an answer arrives.
 */
#include "data/hub_client.h"

#include "data/loopback.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <qcoro/qcorosignal.h>

#include <memory>
#include <utility>

namespace gl {

namespace {

constexpr auto kCollectionPath = "/api/collections/";
constexpr auto kCollection = "users";

// "exp" as an integer, or a text holding one; anything else counts as 0.
qint64 expiryOf(const QJsonValue &exp) {
    if (exp.isDouble()) {
        const double d = exp.toDouble();
        // Only whole numbers in a safe range: 1e300 or 1.5 is not an integer.
        if (d == static_cast<double>(static_cast<qint64>(d)) && d > -9.0e15 && d < 9.0e15) return static_cast<qint64>(d);
        return 0;
    }
    if (exp.isString()) {
        bool ok = false;
        // A text such as "1.7e9" does not parse as an integer and counts as 0, which isTokenValid
        // treats as expired.
        const qint64 v = exp.toString().toLongLong(&ok);
        return ok ? v : 0;
    }
    return 0;
}

// Deletes the reply when the request's coroutine ends, unless the manager already took it.
struct ReplyRelease {
    QPointer<QNetworkReply> reply;
    ~ReplyRelease() {
        // Not a plain delete, because the coroutine can be ending inside the reply's own finished
        // signal.
        if (reply) reply->deleteLater();
    }
};

} // namespace

HubError::HubError(int status, QJsonObject body, QString reason)
    : status_(status), body_(std::move(body)), reason_(std::move(reason)) {
    // Built here, once the members it reads are set, because what() hands out a pointer and must
    // not throw.
    what_ = describe().toStdString();
}

QString HubError::fieldCode(const QString &field) const {
    // A missing step yields an empty object, so no checks are needed:
    // {"data":{"email":{"code":"x"}}} gives "x" for email, and a body without data gives "".
    return body_.value(QStringLiteral("data")).toObject().value(field).toObject().value(QStringLiteral("code")).toString();
}

QString HubError::describe() const {
    QString text = QStringLiteral("HubError(status %1").arg(status_);
    const QString message = body_.value(QStringLiteral("message")).toString();
    // The hub's own short message only; bodies can be large or carry anything.
    if (!message.isEmpty()) text += QStringLiteral(", \"%1\"").arg(message.left(200));
    if (!reason_.isEmpty()) text += QStringLiteral(", %1").arg(reason_);
    return text + QLatin1Char(')');
}

bool isTokenValid(const QString &token, qint64 nowSeconds) {
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() != 3) return false;
    // A JWT leaves off the base64 padding, so it is put back up to a multiple of four: 22
    // characters get two '=' signs.
    QByteArray middle = parts[1].toLatin1();
    while (middle.size() % 4 != 0) middle.append('=');
    const auto decoded = QByteArray::fromBase64Encoding(middle, QByteArray::Base64UrlEncoding |
                                                                    QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return false;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(*decoded, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return false;
    // Strictly later: a token that expires in this very second is already invalid, and one without
    // "exp" counts as 0.
    return expiryOf(doc.object().value(QStringLiteral("exp"))) > nowSeconds;
}

QString HubLogin::toStoredText() const {
    QJsonObject o;
    o.insert(QStringLiteral("token"), token);
    o.insert(QStringLiteral("model"), record);
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QUrl checkedHubAddress(const QString &text, QString *reason) {
    const QUrl url(text, QUrl::StrictMode);
    // Writes the reason on refusal only; on success the caller's text stays as it was.
    auto refuse = [&](const char *why) {
        if (reason) *reason = QString::fromLatin1(why);
        return QUrl();
    };
    // A bare host name without a scheme is parsed as a path, so it has no host and is refused
    // here.
    if (!url.isValid() || url.host().isEmpty()) return refuse("the hub address is not a valid address");
    if (!url.query().isEmpty() || !url.fragment().isEmpty() || !url.userInfo().isEmpty())
        return refuse("the hub address must be a plain origin and path");
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return url;
    if (scheme == QLatin1String("http") && isLoopbackHost(url.host())) return url;
    return refuse("the hub must be reached over https (plain http only on this machine)");
}

// The login passed in is taken over without emitting loginChanged; only later changes are
// signalled.
HubClient::HubClient(QUrl base, HubLogin login, std::function<qint64()> nowSeconds, QObject *parent)
    : QObject(parent), base_(std::move(base)), login_(std::move(login)), now_(std::move(nowSeconds)) {}

QNetworkAccessManager *HubClient::network() {
    // Made at the first request: a start that reaches no hub does not page in Qt Network.
    if (!network_) {
        network_ = new QNetworkAccessManager(this);
        // A redirect could carry the password elsewhere: none is followed.
        network_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    return network_;
}

bool HubClient::hasValidToken() const { return isTokenValid(login_.token, now_()); }

void HubClient::setLogin(HubLogin login) {
    login_ = std::move(login);
    // Emitted after the swap, so a slot that calls login() sees the new one. It also fires when
    // the new login equals the old.
    emit loginChanged(login_);
}

QCoro::Task<QJsonObject> HubClient::post(QString action, QJsonObject body) {
    QUrl url = base_;
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/'))) path.chop(1);
    // With the trailing slashes gone, a base path of "/hub/" and the action "records" give
    // "/hub/api/collections/users/records", without a double slash.
    url.setPath(path + QLatin1String(kCollectionPath) + QLatin1String(kCollection) + QLatin1Char('/') + action);

    QNetworkRequest request(url);
    // Counts the time without any data moving, not the whole request, so a slow but steady answer
    // is not cut off.
    request.setTransferTimeout(timeoutMs_);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Accept-Language", "en-US");
    // With an expired or missing token the request still goes out, just without the header.
    if (hasValidToken()) request.setRawHeader("Authorization", login_.token.toUtf8());

    const QByteArray payload = QJsonDocument(body).toJson(QJsonDocument::Compact);
    QNetworkReply *r = network()->post(request, payload);
    const ReplyRelease release{r};
    // Shared with the lambda, whose connection lasts as long as the reply, and deleteLater lets
    // the reply outlive this coroutine.
    auto answer = std::make_shared<QByteArray>();
    auto tooLarge = std::make_shared<bool>(false);
    connect(r, &QNetworkReply::readyRead, r, [r, answer, tooLarge] {
        answer->append(r->readAll());
        // Exactly 1 MiB still passes; the flag keeps a further readyRead from aborting twice.
        if (answer->size() > kMaxAnswerBytes && !*tooLarge) {
            *tooLarge = true;
            // The flag must be set before this call: abort() emits finished, which can resume the
            // coroutine, and the code there reads the flag.
            r->abort();
        }
    });
    // A reply that has already finished will not emit the signal again, so waiting for it would
    // hang.
    if (!r->isFinished()) co_await qCoro(r, &QNetworkReply::finished);
    if (!*tooLarge && r->isOpen()) answer->append(r->readAll());

    if (*tooLarge) throw HubError(0, {}, QStringLiteral("the answer is larger than 1 MiB"));
    // Without an HTTP response, as after a refused connection or a timeout, there is no status
    // code, and the error carries 0.
    const QVariant statusAttr = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttr.isValid())
        throw HubError(0, {}, QStringLiteral("no answer (%1)").arg(r->errorString()));
    const int status = statusAttr.toInt();
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(*answer, &parseError);
    const QJsonObject object = doc.isObject() ? doc.object() : QJsonObject();
    // Comes before the JSON check, so an error page in HTML still reports its status, with an
    // empty body.
    if (status >= 400) throw HubError(status, object);
    // Redirects end here, since the manager follows none.
    if (status < 200 || status > 299) throw HubError(status, object, QStringLiteral("unexpected status"));
    // An empty body is accepted and gives an empty object; a JSON array is refused.
    if (!answer->isEmpty() && (parseError.error != QJsonParseError::NoError || !doc.isObject()))
        throw HubError(0, {}, QStringLiteral("the answer is not a JSON object"));
    co_return object;
}

void HubClient::takeLogin(const QJsonObject &answer) {
    // The checks come before setLogin, so an unusable answer throws and leaves the current login
    // in place.
    const QJsonValue token = answer.value(QStringLiteral("token"));
    const QJsonValue record = answer.value(QStringLiteral("record"));
    if (!token.isString() || token.toString().isEmpty() || !record.isObject())
        throw HubError(0, {}, QStringLiteral("the answer holds no token and record"));
    // A token that would count as signed out at once is not a login worth keeping.
    if (!isTokenValid(token.toString(), now_())) throw HubError(0, {}, QStringLiteral("the answer's token is not valid"));
    setLogin({token.toString(), record.toObject()});
}

QCoro::Task<void> HubClient::authWithPassword(QString email, QString password) {
    QJsonObject body{{QStringLiteral("identity"), email}, {QStringLiteral("password"), password}};
    QString action = QStringLiteral("auth-with-password");
    // The client may be deleted during the wait; the answer is then dropped and the task ends
    // without an error.
    QPointer<HubClient> self(this);
    auto request = post(std::move(action), std::move(body));
    const QJsonObject answer = co_await std::move(request);
    if (self) takeLogin(answer);
}

QCoro::Task<void> HubClient::authRefresh() {
    QString action = QStringLiteral("auth-refresh");
    QJsonObject body;
    // A copy, because login_ can be replaced during the wait and is compared with this afterwards.
    const QString sentWith = login_.token;
    QPointer<HubClient> self(this);
    auto request = post(std::move(action), std::move(body));
    const QJsonObject answer = co_await std::move(request);
    // A sign out or another sign in meanwhile wins: the refreshed login would bring back the old one.
    if (self && login_.token == sentWith) takeLogin(answer);
}

QCoro::Task<void> HubClient::createUser(QString email, QString name, QString password) {
    QJsonObject body{{QStringLiteral("name"), name},
                     {QStringLiteral("email"), email},
                     {QStringLiteral("password"), password},
                     {QStringLiteral("passwordConfirm"), password}};
    QString action = QStringLiteral("records");
    auto request = post(std::move(action), std::move(body));
    // The answer is dropped, so the new user is not signed in by this; that takes a call to
    // authWithPassword.
    co_await std::move(request);
}

QCoro::Task<void> HubClient::requestVerification(QString email) {
    QJsonObject body{{QStringLiteral("email"), email}};
    QString action = QStringLiteral("request-verification");
    auto request = post(std::move(action), std::move(body));
    // Returning without an exception means that the hub answered with a 2xx status, nothing more.
    co_await std::move(request);
}

QCoro::Task<void> HubClient::requestPasswordReset(QString email) {
    // The address comes from the caller, not from the stored record, so a signed-out client can
    // ask too.
    QJsonObject body{{QStringLiteral("email"), email}};
    QString action = QStringLiteral("request-password-reset");
    auto request = post(std::move(action), std::move(body));
    co_await std::move(request);
}

} // namespace gl
