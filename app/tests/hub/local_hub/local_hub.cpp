/*
 * Runs a small HTTP server on the loopback address that plays the user-account API for the tests,
 * keeping accounts, requests and mails in memory. Bytes gather per socket until a request is
 * complete; the request is then recorded, checked against the faults a test has set, routed by the
 * last part of its path, and answered once before the connection closes. Login and refresh hand
 * out signed tokens that a later refresh checks with the same secret and clock, so no session is
 * stored. A test calls listen() before it uses baseUrl(), and sets a fault before the request it
 * is meant for.
 */
#include "local_hub.h"

#include <QDateTime>
#include <QHostAddress>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>

namespace gl::test {

namespace {

constexpr auto kCollectionId = "_pb_users_auth_";
// Stripped by length in handle() and put back in countOf(), so both must use this same text.
constexpr auto kPrefix = "/api/collections/users/";
// 2 << 20 is 2,097,152 bytes, counted over head and body together.
constexpr qsizetype kMaxRequestBytes = 2 << 20;

// Signatures are compared in this encoded form, so signing and checking must both leave out the
// padding.
QByteArray base64Url(const QByteArray &data) {
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray json(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

QJsonObject fieldError(const QString &code, const QString &message) {
    return {{QStringLiteral("code"), code}, {QStringLiteral("message"), message}};
}

// Draws from the 36 letters and digits; the array's closing NUL is the 37th element and is never
// picked. Uniqueness is left to chance, not checked.
QString randomId() {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString id;
    for (int i = 0; i < 15; ++i) id += QLatin1Char(alphabet[QRandomGenerator::global()->bounded(36)]);
    return id;
}

QString timestamp() {
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + QLatin1Char('Z');
}

// The hub's e-mail rule: one "@", a dotted domain, at most 64 characters before it and 254 in all.
bool isEmail(const QString &email) {
    static const QRegularExpression form(QStringLiteral(
        R"(^[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?(?:\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)+$)"));
    // The index of "@" equals the number of characters before it: 64 passes, 65 fails. Without an
    // "@" the index is -1, which gets past this line and is refused by the pattern.
    if (email.size() > 254 || email.indexOf(QLatin1Char('@')) > 64) return false;
    return form.match(email).hasMatch();
}

const char *reasonOf(int status) {
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    default: return "Internal Server Error";
    }
}

} // namespace

// Issuing a token and checking its expiry both read now_, which starts out as the system clock in
// seconds.
LocalHub::LocalHub(QObject *parent)
    : QObject(parent), now_([] { return QDateTime::currentSecsSinceEpoch(); }) {
    // Drawn anew for each hub, so a token signed by one instance fails the signature check of
    // another.
    secret_ = QByteArray::number(QRandomGenerator::global()->generate64(), 16) +
              QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    connect(&server_, &QTcpServer::newConnection, this, &LocalHub::onConnection);
}

bool LocalHub::listen(quint16 port) { return server_.listen(QHostAddress::LocalHost, port); }
quint16 LocalHub::port() const { return server_.serverPort(); }
// The port is 0 until listen() has succeeded, so a URL taken earlier leads nowhere.
QString LocalHub::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

// Holds one fault per action, the latest replacing the one before. The empty action stands for all
// actions that have no fault of their own.
void LocalHub::setFault(Fault fault, const QString &action) { faults_[action] = fault; }

// Replaces the field error set before; it is sent only while Fault::badRequest applies.
void LocalHub::setFieldError(const QString &field, const QString &code, const QString &message) {
    fieldError_ = {{field, fieldError(code, message)}};
}

// An action's own fault wins over the general one. Setting none for an action does not exempt it:
// with hang set for "" and none for "records", "records" still hangs.
LocalHub::Fault LocalHub::faultOf(const QString &action) const {
    if (faults_.value(action, Fault::none) != Fault::none) return faults_.value(action);
    return faults_.value(QString(), Fault::none);
}

// Takes duplicates without complaint; createRecord() checks for them before calling. The reference
// is to the entry inside users_, so don't rely on it after another user is added.
LocalHub::User &LocalHub::addUser(const QString &email, const QString &name, const QString &password, bool verified) {
    users_.append({randomId(), email, name, password, verified, timestamp()});
    return users_.last();
}

LocalHub::User *LocalHub::user(const QString &email) {
    for (User &u : users_)
        if (u.email.compare(email, Qt::CaseInsensitive) == 0) return &u;
    return nullptr;
}

// Compares the whole path, whatever the method. Requests that were dropped or left hanging count
// too, because handle() records them before it looks at faults.
int LocalHub::countOf(const QString &action) const {
    const QByteArray path = QByteArray(kPrefix) + action.toUtf8();
    return int(std::count_if(requests_.cbegin(), requests_.cend(), [&](const Request &r) { return r.path == path; }));
}

QJsonObject LocalHub::recordOf(const User &user) const {
    return {{QStringLiteral("avatar"), QString()},
            {QStringLiteral("collectionId"), QString::fromLatin1(kCollectionId)},
            {QStringLiteral("collectionName"), QStringLiteral("users")},
            {QStringLiteral("created"), user.created},
            {QStringLiteral("email"), user.email},
            {QStringLiteral("emailVisibility"), false},
            {QStringLiteral("id"), user.id},
            {QStringLiteral("name"), user.name},
            {QStringLiteral("updated"), user.created},
            {QStringLiteral("verified"), user.verified}};
}

// Signs the encoded header and payload joined by a dot, and appends the encoded signature as the
// third part.
QString LocalHub::tokenFor(const User &user, qint64 exp) const {
    const QByteArray header = base64Url(json({{QStringLiteral("alg"), QStringLiteral("HS256")},
                                              {QStringLiteral("typ"), QStringLiteral("JWT")}}));
    QJsonObject claims{{QStringLiteral("collectionId"), QString::fromLatin1(kCollectionId)},
                       {QStringLiteral("exp"), exp},
                       {QStringLiteral("id"), user.id},
                       {QStringLiteral("refreshable"), true},
                       {QStringLiteral("type"), QStringLiteral("auth")}};
    // textExp set for either login action, or for all, affects every token issued. The signature
    // is still correct; only the type of "exp" is wrong.
    if (faultOf(QString()) == Fault::textExp || faults_.value(QStringLiteral("auth-with-password")) == Fault::textExp ||
        faults_.value(QStringLiteral("auth-refresh")) == Fault::textExp)
        claims.insert(QStringLiteral("exp"), QStringLiteral("soon"));
    const QByteArray payload = base64Url(json(claims));
    const QByteArray signed_ = header + '.' + payload;
    const QByteArray signature =
        QMessageAuthenticationCode::hash(signed_, secret_, QCryptographicHash::Sha256);
    return QString::fromLatin1(signed_ + '.' + base64Url(signature));
}

// Checks the signature before reading any claim, then the expiry, then that the user still exists.
// Null means one of these failed, without saying which.
const LocalHub::User *LocalHub::userOfToken(const QByteArray &token) const {
    const QList<QByteArray> parts = token.split('.');
    if (parts.size() != 3) return nullptr;
    const QByteArray expected =
        base64Url(QMessageAuthenticationCode::hash(parts[0] + '.' + parts[1], secret_, QCryptographicHash::Sha256));
    if (expected != parts[2]) return nullptr;
    const QJsonObject claims =
        QJsonDocument::fromJson(QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding)).object();
    // A token is dead in the very second it names: exp 1000 passes at 999 and fails at 1000. A
    // missing or text "exp" reads as 0 and so counts as expired.
    if (claims.value(QStringLiteral("exp")).toInteger() <= now_()) return nullptr;
    const QString id = claims.value(QStringLiteral("id")).toString();
    for (const User &u : users_)
        if (u.id == id) return &u;
    return nullptr;
}

LocalHub::Answer LocalHub::error(int status, const QString &message, const QJsonObject &data) {
    return {status, json({{QStringLiteral("status"), status}, {QStringLiteral("message"), message},
                          {QStringLiteral("data"), data}})};
}

// Nothing is remembered about the token, so a refresh does not end the older one, which lasts
// until its own "exp".
LocalHub::Answer LocalHub::login(const User &user) {
    return {200, json({{QStringLiteral("token"), tokenFor(user, now_() + tokenLifetime_)},
                       {QStringLiteral("record"), recordOf(user)}})};
}

LocalHub::Answer LocalHub::authWithPassword(const QJsonObject &body) {
    const QString identity = body.value(QStringLiteral("identity")).toString();
    const QString password = body.value(QStringLiteral("password")).toString();
    QJsonObject data;
    if (identity.isEmpty()) data.insert(QStringLiteral("identity"), fieldError("validation_required", "Missing required value."));
    if (password.isEmpty()) data.insert(QStringLiteral("password"), fieldError("validation_required", "Missing required value."));
    if (!data.isEmpty()) return error(400, QStringLiteral("Failed to authenticate."), data);
    // The e-mail ignores case, the password does not. An unknown address and a wrong password get
    // the same answer.
    for (const User &u : users_)
        if (u.email.compare(identity, Qt::CaseInsensitive) == 0 && u.password == password) return login(u);
    return error(400, QStringLiteral("Failed to authenticate."));
}

// The header value must be the bare token. A scheme word in front would become part of the signed
// text and break the signature.
LocalHub::Answer LocalHub::authRefresh(const Request &request) {
    if (const User *user = userOfToken(request.headers.value("authorization"))) return login(*user);
    return error(401, QStringLiteral("The request requires valid record authorization token."));
}

// Gathers the errors of all fields before answering, so one reply can name several. Success
// returns the record without a token; the client has to log in separately.
LocalHub::Answer LocalHub::createRecord(const QJsonObject &body) {
    const QString email = body.value(QStringLiteral("email")).toString();
    const QString password = body.value(QStringLiteral("password")).toString();
    QJsonObject data;
    if (email.isEmpty()) {
        data.insert(QStringLiteral("email"), fieldError("validation_required", "Cannot be blank."));
    } else if (!isEmail(email)) {
        data.insert(QStringLiteral("email"), fieldError("validation_is_email", "Must be a valid email address."));
    } else {
        for (const User &u : users_)
            if (u.email.compare(email, Qt::CaseInsensitive) == 0)
                data.insert(QStringLiteral("email"), fieldError("validation_not_unique", "Value must be unique."));
    }
    if (password.isEmpty())
        data.insert(QStringLiteral("password"), fieldError("validation_required", "Cannot be blank."));
    else if (password.size() < 8)
        data.insert(QStringLiteral("password"), fieldError("validation_min_text_constraint", "Must be at least 8 character(s)."));
    else if (password.size() > 71)
        data.insert(QStringLiteral("password"), fieldError("validation_max_text_constraint", "Must be less than 71 character(s)."));
    // A missing confirmation reads as empty, so it mismatches any password that isn't empty. If
    // both are empty, only the password error is reported.
    if (body.value(QStringLiteral("passwordConfirm")).toString() != password)
        data.insert(QStringLiteral("passwordConfirm"), fieldError("validation_values_mismatch", "Values don't match."));
    if (!data.isEmpty()) return error(400, QStringLiteral("Failed to create record."), data);
    const User &user = addUser(email, body.value(QStringLiteral("name")).toString(), password);
    return {200, json(recordOf(user))};
}

// Nothing is really sent: the mail is noted in mails_ under its action, with the address as the
// account spells it rather than as it was typed.
LocalHub::Answer LocalHub::requestEmail(const QString &action, const QJsonObject &body) {
    const QString email = body.value(QStringLiteral("email")).toString();
    if (email.isEmpty())
        return error(400, QStringLiteral("An error occurred while validating the submitted data."),
                     {{QStringLiteral("email"), fieldError("validation_required", "Cannot be blank.")}});
    if (!isEmail(email))
        return error(400, QStringLiteral("An error occurred while validating the submitted data."),
                     {{QStringLiteral("email"), fieldError("validation_is_email", "Must be a valid email address.")}});
    // Whether the address belongs to anyone is never told; only an account's gets the mail.
    if (const User *account = user(email)) mails_.append({action, account->email});
    return {204, {}, {}};
}

LocalHub::Answer LocalHub::route(const Request &request, const QString &action) {
    if (request.method != "POST" || !request.path.startsWith(kPrefix))
        return error(404, QStringLiteral("The requested resource wasn't found."));
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(request.body, &parseError);
    // An empty body is let through because a refresh needs none; its fields then read as missing.
    // A JSON array is refused, and a malformed body gets 400 even for an unknown action.
    if (!request.body.isEmpty() && (parseError.error != QJsonParseError::NoError || !doc.isObject()))
        return error(400, QStringLiteral("Failed to load the submitted data due to invalid formatting."));
    const QJsonObject body = doc.object();
    if (action == QLatin1String("auth-with-password")) return authWithPassword(body);
    if (action == QLatin1String("auth-refresh")) return authRefresh(request);
    if (action == QLatin1String("records")) return createRecord(body);
    if (action == QLatin1String("request-verification") || action == QLatin1String("request-password-reset"))
        return requestEmail(action, body);
    return error(404, QStringLiteral("The requested resource wasn't found."));
}

void LocalHub::onConnection() {
    while (QTcpSocket *socket = server_.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        // The socket's address is the key in buffers_, so the entry has to go before the socket is
        // deleted.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            buffers_.remove(socket);
            socket->deleteLater();
        });
        socket->setParent(this);
    }
}

// Runs for each chunk that arrives and parses again from the start until the request is whole;
// until then the bytes stay in buffers_.
void LocalHub::onReadable(QTcpSocket *socket) {
    QByteArray &buffer = buffers_[socket];
    buffer += socket->readAll();
    if (buffer.size() > kMaxRequestBytes) {
        // Aborting can run the disconnected handler, which removes the entry that buffer refers
        // to, so it must not be touched afterwards.
        socket->abort();
        return;
    }
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) return;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
    Request request;
    request.method = start.value(0);
    request.path = start.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0) request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    // The 4 is the blank line's "\r\n\r\n". With the head ending at 100 and a length of 20, 124
    // bytes are needed.
    if (buffer.size() < end + 4 + length) return;
    request.body = buffer.mid(end + 4, length);
    // The body has to be copied out first, since buffer refers to this entry. Bytes beyond the
    // body are discarded.
    buffers_.remove(socket);
    handle(socket, std::move(request));
}

void LocalHub::handle(QTcpSocket *socket, Request request) {
    // Cuts by length without checking the prefix; route() does that later. A path shorter than the
    // prefix gives an empty action.
    const QString action = QString::fromUtf8(request.path.mid(qsizetype(qstrlen(kPrefix))));
    requests_.append(request);
    // Emitted before the fault is looked up, so a directly connected slot can still choose the
    // fault for this request.
    emit requestReceived(action);
    const Fault fault = faultOf(action);
    Answer answer;
    switch (fault) {
    case Fault::drop: socket->abort(); return;
    // The socket stays open without an answer until the client gives up.
    case Fault::hang: return;
    case Fault::badRequest: answer = error(400, QStringLiteral("Failed to create record."), fieldError_); break;
    case Fault::tooMany: answer = error(429, QStringLiteral("Too Many Requests.")); break;
    case Fault::serverError: answer = error(500, QStringLiteral("Something went wrong while processing your request.")); break;
    case Fault::html: answer = {200, "<!DOCTYPE html><html><body><h1>Welcome</h1></body></html>", "text/html"}; break;
    // 10,485,760 spaces and then "{}": still valid JSON, so only its size can make a client refuse
    // it.
    case Fault::huge: answer = {200, QByteArray(10 << 20, ' ') + "{}", "application/json"}; break;
    case Fault::invalidJson: answer = {200, "{\"token\": \"abc\", \"record\": {", "application/json"}; break;
    // slow and textExp come through here as well: the first delays the finished answer below, the
    // second acts in tokenFor().
    default: answer = route(request, action); break;
    }
    // The request has already taken effect; only the answer waits. The client may leave meanwhile
    // and its socket be deleted, hence the guarded pointer.
    if (fault == Fault::slow) {
        QPointer<QTcpSocket> s(socket);
        QTimer::singleShot(slowMs_, this, [s, answer] { if (s) send(s, answer); });
        return;
    }
    send(socket, answer);
}

void LocalHub::send(QTcpSocket *socket, const Answer &answer) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reasonOf(answer.status) + "\r\n";
    // A 204 from requestEmail() has an empty type, so the header is left out.
    if (!answer.contentType.isEmpty()) head += "Content-Type: " + answer.contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n";
    socket->write(head + answer.body);
    // Closes only after the pending bytes are written, whereas abort() would throw them away.
    socket->disconnectFromHost();
}

} // namespace gl::test
