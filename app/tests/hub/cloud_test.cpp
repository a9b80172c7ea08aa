// The hub account service against the local hub and the test session's real keyring: the
// token rule, the restore at start, sign in and up with every error mapping, the verification
// wait, the order of the login's writes, a restart of the application, and what reaches stderr.
#include "shell/app.h"
#include "hub_test_support.h"
#include "scripted_engine_api.h"
#include "shell_test_support.h"
#include "../waits.h"

#include <QApplication>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTcpServer>

using namespace gl;
using namespace gl::test;
using Fault = LocalHub::Fault;

Q_DECLARE_METATYPE(LocalHub::Fault)

namespace {

constexpr int kTimeoutMs = 600;

QJsonObject payloadOf(const QString &token) {
    return QJsonDocument::fromJson(QByteArray::fromBase64(token.section(QLatin1Char('.'), 1, 1).toLatin1(),
                                                          QByteArray::Base64UrlEncoding))
        .object();
}

std::optional<QString> readStored(const QString &service) {
    KeychainStore store(service);
    return blockOn(store.read(QString::fromLatin1(Cloud::kStorageKey)));
}

} // namespace

class CloudTest : public QObject {
    Q_OBJECT
    LocalHub hub;
    QTemporaryDir dataDir;
    int serial = 0;
    QString service;

    // A service over a keychain entry of its own; the restore has ended when it is returned.
    std::unique_ptr<Cloud> makeCloud(RecordingStore **store = nullptr, ManualClock *clock = nullptr,
                                     QString address = {}) {
        auto *recording = new RecordingStore(service);
        if (store) *store = recording;
        Cloud::Options options;
        options.hubAddress = address.isEmpty() ? hub.baseUrl() : address;
        options.store = recording;
        options.clock = clock;
        options.requestTimeoutMs = kTimeoutMs;
        auto cloud = std::make_unique<Cloud>(options);
        if (cloud->isRestoring()) {
            QSignalSpy restored(cloud.get(), &Cloud::restored);
            restored.wait(test::kHangGuardMs);
        }
        return cloud;
    }
    static void settle(Cloud &cloud) { QTRY_VERIFY(!cloud.isWriting()); }

private slots:
    void initTestCase() {
        if (!haveKeyring()) QSKIP(kNoKeyring);
        QVERIFY(hub.listen());
        initRealEngine(dataDir);
    }
    void cleanupTestCase() { QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection); }

    void init() {
        service = testService("cloud") + QString::number(++serial);
        hub.reset();
    }

    void tokenValidity_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("valid");
        const qint64 now = 1'900'000'000;
        const QByteArray later = QByteArray::number(now + 60), earlier = QByteArray::number(now - 1);
        QTest::newRow("integer exp later") << tokenWithPayload("{\"exp\":" + later + "}") << true;
        QTest::newRow("integer exp now") << tokenWithPayload("{\"exp\":" + QByteArray::number(now) + "}") << false;
        QTest::newRow("integer exp earlier") << tokenWithPayload("{\"exp\":" + earlier + "}") << false;
        QTest::newRow("text exp later") << tokenWithPayload("{\"exp\":\"" + later + "\"}") << true;
        QTest::newRow("text exp not a number") << tokenWithPayload(R"({"exp":"soon"})") << false;
        QTest::newRow("fractional exp") << tokenWithPayload("{\"exp\":" + later + ".5}") << false;
        QTest::newRow("boolean exp") << tokenWithPayload(R"({"exp":true})") << false;
        QTest::newRow("no exp") << tokenWithPayload(R"({"id":"abc"})") << false;
        QTest::newRow("payload an array") << tokenWithPayload("[" + later + "]") << false;
        QTest::newRow("payload not JSON") << tokenWithPayload("exp=" + later) << false;
        // Payloads of every length modulo 3, so the restored "=" padding is exercised.
        for (int pad = 0; pad < 3; ++pad) {
            const QByteArray payload = "{\"exp\":" + later + ",\"x\":\"" + QByteArray(pad, 'a') + "\"}";
            QTest::addRow("padding %d", pad) << tokenWithPayload(payload) << true;
        }
        QTest::newRow("padding kept")
            << QString::fromLatin1("e30." + QByteArray("{\"exp\":" + later + "}").toBase64(QByteArray::Base64UrlEncoding) + ".s")
            << true;
        const QString good = tokenWithPayload("{\"exp\":" + later + "}");
        QTest::newRow("two parts") << good.section(QLatin1Char('.'), 0, 1) << false;
        QTest::newRow("four parts") << good + QStringLiteral(".x") << false;
        QTest::newRow("not base64") << QStringLiteral("a.!!!!.b") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void tokenValidity() {
        QFETCH(QString, token);
        QFETCH(bool, valid);
        QCOMPARE(isTokenValid(token, 1'900'000'000), valid);
    }

    void hubAddress_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("https") << "https://hub.example.com" << true;
        QTest::newRow("https with a path") << "https://example.com/hub/" << true;
        QTest::newRow("http loopback") << "http://127.0.0.1:8090" << true;
        QTest::newRow("http localhost") << "http://localhost:8090" << true;
        QTest::newRow("http ipv6 loopback") << "http://[::1]:8090" << true;
        QTest::newRow("http private address") << "http://192.168.1.10:8090" << false;
        QTest::newRow("http named host") << "http://hub.example.com" << false;
        QTest::newRow("other scheme") << "ftp://127.0.0.1" << false;
        QTest::newRow("credentials") << "https://user:secret@hub.example.com" << false;
        QTest::newRow("not an address") << "hub" << false;
    }
    void hubAddress() {
        QFETCH(QString, address);
        QFETCH(bool, accepted);
        QString reason;
        QCOMPARE(checkedHubAddress(address, &reason).isValid(), accepted);
        QCOMPARE(reason.isEmpty(), accepted);
    }

    void refusedAddressCannotSignIn() {
        auto cloud = makeCloud(nullptr, nullptr, QStringLiteral("http://192.168.1.10:8090"));
        QVERIFY(!cloud->hubClient());
        QCOMPARE(failureOf(cloud->signInWithPassword("a@example.com", "password1")), QStringLiteral("Cannot contact hub"));
        QVERIFY(hub.requests().isEmpty());
    }

    // The four requests: paths, bodies and headers, with the token only while it is valid.
    void requestsCarryTheirHeadersAndBodies() {
        RecordingStore *store = nullptr;
        auto cloud = makeCloud(&store);
        QCOMPARE(failureOf(cloud->signUpWithPassword("ada@example.com", "Ada", "correct horse")), QString());
        QVERIFY(cloud->isSignedIn());
        QCOMPARE(cloud->name(), QStringLiteral("Ada"));
        QCOMPARE(cloud->email(), QStringLiteral("ada@example.com"));
        QVERIFY(!cloud->isVerified());
        blockOn(cloud->sendVerificationEmail());

        const auto &requests = hub.requests();
        QCOMPARE(requests.size(), 3);
        QCOMPARE(requests[0].path, QByteArray("/api/collections/users/records"));
        QCOMPARE(requests[1].path, QByteArray("/api/collections/users/auth-with-password"));
        QCOMPARE(requests[2].path, QByteArray("/api/collections/users/request-verification"));
        for (const auto &r : requests) {
            QCOMPARE(r.method, QByteArray("POST"));
            QCOMPARE(r.headers.value("content-type"), QByteArray("application/json"));
            QCOMPARE(r.headers.value("accept-language"), QByteArray("en-US"));
        }
        auto body = [&](int i) { return QJsonDocument::fromJson(requests[i].body).object(); };
        QCOMPARE(body(0), QJsonObject({{"name", "Ada"}, {"email", "ada@example.com"}, {"password", "correct horse"},
                                       {"passwordConfirm", "correct horse"}}));
        QCOMPARE(body(1), QJsonObject({{"identity", "ada@example.com"}, {"password", "correct horse"}}));
        QCOMPARE(body(2), QJsonObject({{"email", "ada@example.com"}}));
        QVERIFY(!requests[0].headers.contains("authorization"));
        QVERIFY(!requests[1].headers.contains("authorization"));
        QCOMPARE(requests[2].headers.value("authorization"), cloud->hubClient()->login().token.toUtf8());

        // The login as stored: {"token", "model"} with the record the hub answered.
        settle(*cloud);
        const QJsonObject stored = QJsonDocument::fromJson(readStored(service)->toUtf8()).object();
        QCOMPARE(stored.value("token").toString(), cloud->hubClient()->login().token);
        QCOMPARE(stored.value("model").toObject().value("email").toString(), QStringLiteral("ada@example.com"));
        QCOMPARE(payloadOf(stored.value("token").toString()).value("type").toString(), QStringLiteral("auth"));

        // A restart refreshes the login with the stored token; the answer replaces it.
        hub.user("ada@example.com")->name = QStringLiteral("Ada L.");
        hub.clearRequests();
        cloud.reset();
        auto again = makeCloud();
        QCOMPARE(hub.countOf("auth-refresh"), 1);
        QCOMPARE(hub.requests()[0].headers.value("authorization"), stored.value("token").toString().toUtf8());
        QVERIFY(hub.requests()[0].body.isEmpty() || hub.requests()[0].body == "{}");
        QVERIFY(again->isSignedIn());
        QCOMPARE(again->name(), QStringLiteral("Ada L."));
        settle(*again);
        QCOMPARE(QJsonDocument::fromJson(readStored(service)->toUtf8()).object().value("model").toObject().value("name"),
                 QJsonValue("Ada L."));
    }

    void signInErrors_data() {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("expected");
        const QString invalid = QStringLiteral("Invalid email or password"), cannot = QStringLiteral("Cannot contact hub");
        QTest::newRow("wrong password") << Fault::none << "wrong password" << invalid;
        QTest::newRow("400 from the hub") << Fault::badRequest << "right password" << invalid;
        QTest::newRow("429") << Fault::tooMany << "right password" << cannot;
        QTest::newRow("500") << Fault::serverError << "right password" << cannot;
        QTest::newRow("dropped connection") << Fault::drop << "right password" << cannot;
        QTest::newRow("no answer") << Fault::hang << "right password" << cannot;
        QTest::newRow("HTML page") << Fault::html << "right password" << cannot;
        QTest::newRow("10 MiB body") << Fault::huge << "right password" << cannot;
        QTest::newRow("invalid JSON") << Fault::invalidJson << "right password" << cannot;
        QTest::newRow("exp not a number") << Fault::textExp << "right password" << cannot;
    }
    void signInErrors() {
        QFETCH(Fault, fault);
        QFETCH(QString, password);
        QFETCH(QString, expected);
        hub.addUser(QStringLiteral("grace%1@example.com").arg(serial), "Grace", "right password");
        hub.setFault(fault, QStringLiteral("auth-with-password"));
        RecordingStore *store = nullptr;
        auto cloud = makeCloud(&store);
        QSignalSpy changed(cloud.get(), &Cloud::changed);
        QCOMPARE(failureOf(cloud->signInWithPassword(QStringLiteral("grace%1@example.com").arg(serial), password)), expected);
        QVERIFY(!cloud->isSignedIn());
        QCOMPARE(changed.count(), 0);
        // Nothing that is not a valid login is ever written.
        test::settleEvents(); // nothing detached writes the failed login later
        QVERIFY(store->written.isEmpty());
        QCOMPARE(readStored(service), std::nullopt);
    }

    void signInWithoutHub() {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QString address = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
        closed.close();
        auto cloud = makeCloud(nullptr, nullptr, address);
        QCOMPARE(failureOf(cloud->signInWithPassword("a@example.com", "password1")), QStringLiteral("Cannot contact hub"));
        QCOMPARE(failureOf(cloud->signUpWithPassword("a@example.com", "A", "password1")), QStringLiteral("Cannot contact hub"));
    }

    void signUpErrors_data() {
        QTest::addColumn<Fault>("createFault");
        QTest::addColumn<Fault>("signInFault");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("expected");
        const QString cannot = QStringLiteral("Cannot contact hub");
        const QString ok = QStringLiteral("new%1@example.com");
        // Rows without a number in their e-mail keep it as it is.
        QTest::newRow("password of 7") << Fault::none << Fault::none << "" << "" << ok << "1234567"
                                       << "Password must be at least 8 characters";
        QTest::newRow("e-mail of 300") << Fault::none << Fault::none << "" << "" << QString(288, 'e') + "@example.com"
                                       << "password1" << "Email invalid";
        QTest::newRow("not an e-mail") << Fault::none << Fault::none << "" << "" << "nobody" << "password1"
                                       << "Email invalid";
        QTest::newRow("e-mail taken") << Fault::none << Fault::none << "" << "" << "taken@example.com" << "password1"
                                      << "Unknown hub error";
        QTest::newRow("400 on the e-mail") << Fault::badRequest << Fault::none << "email" << "validation_is_email" << ok
                                           << "password1" << "Email invalid";
        QTest::newRow("400 on the password") << Fault::badRequest << Fault::none << "password"
                                             << "validation_min_text_constraint" << ok << "password1"
                                             << "Password must be at least 8 characters";
        QTest::newRow("400 on the name") << Fault::badRequest << Fault::none << "name" << "validation_required" << ok
                                         << "password1" << "Unknown hub error";
        QTest::newRow("429") << Fault::tooMany << Fault::none << "" << "" << ok << "password1" << cannot;
        QTest::newRow("500") << Fault::serverError << Fault::none << "" << "" << ok << "password1" << cannot;
        QTest::newRow("dropped connection") << Fault::drop << Fault::none << "" << "" << ok << "password1" << cannot;
        QTest::newRow("slow beyond the timeout") << Fault::hang << Fault::none << "" << "" << ok << "password1" << cannot;
        QTest::newRow("HTML page") << Fault::html << Fault::none << "" << "" << ok << "password1" << cannot;
        const QString created = QStringLiteral("Your account was created. Sign in with it.");
        QTest::newRow("created, sign in 500") << Fault::none << Fault::serverError << "" << "" << ok << "password1" << created;
        QTest::newRow("created, sign in dropped") << Fault::none << Fault::drop << "" << "" << ok << "password1" << created;
    }
    void signUpErrors() {
        QFETCH(Fault, createFault);
        QFETCH(Fault, signInFault);
        QFETCH(QString, field);
        QFETCH(QString, code);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, expected);
        if (!hub.user("taken@example.com")) hub.addUser("taken@example.com", "Taken", "password1");
        hub.setFault(createFault, QStringLiteral("records"));
        hub.setFault(signInFault, QStringLiteral("auth-with-password"));
        hub.setFieldError(field, code, QStringLiteral("Invalid value."));
        RecordingStore *store = nullptr;
        auto cloud = makeCloud(&store);
        if (email.contains(QLatin1String("%1"))) email = email.arg(serial);
        QCOMPARE(failureOf(cloud->signUpWithPassword(email, "New", password)), expected);
        QVERIFY(!cloud->isSignedIn());
        test::settleEvents(); // nothing detached writes the failed login later
        QVERIFY(store->written.isEmpty());
    }

    void restore_data() {
        QTest::addColumn<bool>("present");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("refreshes");
        QTest::addColumn<bool>("writtenBack");
        const QByteArray expired = storedLogin(tokenWithPayload("{\"exp\":1000}"), {{"email", "old@example.com"}}).toUtf8();
        QTest::newRow("nothing stored") << false << QByteArray() << false << 0 << false;
        QTest::newRow("empty after a sign out") << true << QByteArray() << false << 0 << false;
        QTest::newRow("not JSON") << true << QByteArray("{token: abc") << false << 0 << false;
        QTest::newRow("random bytes") << true << QByteArray("\xff\xfe\x00\x9c\x01{\x80\"", 8) << false << 0 << false;
        QTest::newRow("JSON array") << true << QByteArray("[\"token\"]") << false << 0 << false;
        QTest::newRow("token not a text") << true << QByteArray(R"({"token":5,"model":{}})") << false << 0 << false;
        QTest::newRow("model not an object") << true << QByteArray(R"({"token":"a.b.c","model":[1]})") << false << 0 << false;
        QTest::newRow("token with text exp") << true
                                             << storedLogin(tokenWithPayload(R"({"exp":"soon"})"), {}).toUtf8()
                                             << false << 0 << true;
        QTest::newRow("expired token") << true << expired << false << 0 << true;
        // A token the hub did not sign: the refresh fails (401) and the restored login stays.
        const qint64 later = QDateTime::currentSecsSinceEpoch() + 3600;
        QTest::newRow("unsigned valid token") << true
                                              << storedLogin(tokenWithPayload("{\"exp\":" + QByteArray::number(later) + "}"),
                                                             {{"email", "x@example.com"}}).toUtf8()
                                              << true << 1 << true;
    }
    void restore() {
        QFETCH(bool, present);
        QFETCH(QByteArray, stored);
        QFETCH(bool, signedIn);
        QFETCH(int, refreshes);
        QFETCH(bool, writtenBack);
        KeychainStore direct(service);
        if (present) blockOn(direct.writeBytes(QString::fromLatin1(Cloud::kStorageKey), stored));
        const std::optional<QString> before = readStored(service);
        RecordingStore *store = nullptr;
        auto cloud = makeCloud(&store);
        QCOMPARE(cloud->isSignedIn(), signedIn);
        QCOMPARE(hub.countOf("auth-refresh"), refreshes);
        settle(*cloud);
        QCOMPARE(store->written.size(), writtenBack ? 1 : 0);
        if (!writtenBack) QCOMPARE(readStored(service), before);
    }

    void restoreRefreshesAHubLogin() {
        const auto &user = hub.addUser("lin@example.com", "Lin", "password1", true);
        const QString token = hub.tokenFor(user, QDateTime::currentSecsSinceEpoch() + 600);
        blockOn(KeychainStore(service).write(QString::fromLatin1(Cloud::kStorageKey), storedLogin(token, {})));
        RecordingStore *store = nullptr;
        auto cloud = makeCloud(&store);
        QVERIFY(cloud->isSignedIn());
        QCOMPARE(hub.countOf("auth-refresh"), 1);
        // The refreshed record replaces the stored one (which had none).
        QCOMPARE(cloud->email(), QStringLiteral("lin@example.com"));
        QVERIFY(cloud->isVerified());
        settle(*cloud);
        QCOMPARE(store->written.size(), 2);
        QCOMPARE(store->written.last(), *readStored(service));
    }

    void refreshFailureKeepsTheLogin_data() {
        QTest::addColumn<Fault>("fault");
        QTest::newRow("500") << Fault::serverError;
        QTest::newRow("no answer") << Fault::hang;
        QTest::newRow("HTML page") << Fault::html;
    }
    void refreshFailureKeepsTheLogin() {
        QFETCH(Fault, fault);
        const auto &user = hub.addUser(QStringLiteral("r%1@example.com").arg(serial), "R", "password1");
        const QString value = storedLogin(hub.tokenFor(user, QDateTime::currentSecsSinceEpoch() + 600), hub.recordOf(user));
        blockOn(KeychainStore(service).write(QString::fromLatin1(Cloud::kStorageKey), value));
        hub.setFault(fault, QStringLiteral("auth-refresh"));
        auto cloud = makeCloud();
        QVERIFY(!cloud->isRestoring());
        QVERIFY(cloud->isSignedIn());
        settle(*cloud);
        QCOMPARE(*readStored(service), value);
    }

    // A sign out (or sign in) while the refresh at start is on its way is not undone by its answer.
    void changesDuringTheRefreshAtStartWin_data() {
        QTest::addColumn<bool>("signInAgain");
        QTest::newRow("sign out") << false;
        QTest::newRow("sign in as another user") << true;
    }
    void changesDuringTheRefreshAtStartWin() {
        QFETCH(bool, signInAgain);
        const auto &first = hub.addUser(QStringLiteral("first%1@example.com").arg(serial), "First", "password1");
        hub.addUser(QStringLiteral("second%1@example.com").arg(serial), "Second", "password2");
        const QString value = storedLogin(hub.tokenFor(first, QDateTime::currentSecsSinceEpoch() + 600), hub.recordOf(first));
        blockOn(KeychainStore(service).write(QString::fromLatin1(Cloud::kStorageKey), value));
        hub.setFault(Fault::slow, QStringLiteral("auth-refresh"));
        hub.setSlowMs(400);
        Cloud::Options options;
        options.hubAddress = hub.baseUrl();
        options.store = new RecordingStore(service);
        Cloud cloud(options);
        QTRY_COMPARE(hub.countOf("auth-refresh"), 1);
        QVERIFY(cloud.isRestoring() && cloud.isSignedIn());
        if (signInAgain) {
            hub.setFault(Fault::none, QStringLiteral("auth-refresh"));
            QCOMPARE(failureOf(cloud.signInWithPassword(QStringLiteral("second%1@example.com").arg(serial), "password2")),
                     QString());
        } else {
            cloud.signOut();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!cloud.isRestoring(), test::kHangGuardMs);
        QCOMPARE(cloud.isSignedIn(), signInAgain);
        QCOMPARE(cloud.email(), signInAgain ? QStringLiteral("second%1@example.com").arg(serial) : QString());
        settle(cloud);
        const QString stored = *readStored(service);
        QCOMPARE(stored.contains(QStringLiteral("second")), signInAgain);
        QVERIFY(!stored.contains(QStringLiteral("first")));
    }

    void signOutWritesEmptyAndTheNextStartIsSignedOut() {
        hub.addUser("out@example.com", "Out", "password1");
        auto cloud = makeCloud();
        QCOMPARE(failureOf(cloud->signInWithPassword("out@example.com", "password1")), QString());
        QSignalSpy changed(cloud.get(), &Cloud::changed);
        cloud->signOut();
        QCOMPARE(changed.count(), 1);
        QVERIFY(!cloud->isSignedIn());
        QCOMPARE(cloud->email(), QString());
        settle(*cloud);
        QCOMPARE(readStored(service), std::optional<QString>(QString()));
        cloud.reset();
        hub.clearRequests();
        auto again = makeCloud();
        QVERIFY(!again->isSignedIn());
        QCOMPARE(hub.countOf("auth-refresh"), 0);
    }

    // Sign in, out and in again while every write is held back: the writes land in that order.
    void writesRunOneAfterAnotherInOrder() {
        hub.addUser("one@example.com", "One", "password1");
        hub.addUser("two@example.com", "Two", "password2");
        RecordingStore *store = nullptr;
        auto cloud = makeCloud(&store);
        store->writeDelayMs = 150;
        QCOMPARE(failureOf(cloud->signInWithPassword("one@example.com", "password1")), QString());
        const QString first = cloud->hubClient()->login().toStoredText();
        cloud->signOut();
        QCOMPARE(failureOf(cloud->signInWithPassword("two@example.com", "password2")), QString());
        const QString second = cloud->hubClient()->login().toStoredText();
        QVERIFY(cloud->isWriting());
        settle(*cloud);
        QCOMPARE(store->written, QList<QString>({first, QString(), second}));
        QCOMPARE(*readStored(service), second);
    }

    // Quitting right after a sign out waits for the store.
    void quittingWaitsForTheWrites() {
        hub.addUser("quit@example.com", "Quit", "password1");
        RecordingStore *store = nullptr;
        auto cloud = makeCloud(&store);
        QCOMPARE(failureOf(cloud->signInWithPassword("quit@example.com", "password1")), QString());
        settle(*cloud);
        store->writeDelayMs = 300;
        cloud->signOut();
        QVERIFY(cloud->isWriting());
        QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
        QVERIFY(!cloud->isWriting());
        QCOMPARE(store->written.last(), QString());
        QCOMPARE(readStored(service), std::optional<QString>(QString()));
    }

    // The resend wait of 3600 s on a clock moved by hand; a failed request leaves resending allowed.
    void verificationWaitsAnHour() {
        auto *clock = new ManualClock;
        clock->now_ = QDateTime::currentSecsSinceEpoch();
        hub.setClock([clock] { return clock->now_; });
        hub.setTokenLifetime(30 * 24 * 3600);
        auto cloud = makeCloud(nullptr, clock);
        QCOMPARE(failureOf(cloud->signUpWithPassword(QStringLiteral("v%1@example.com").arg(serial), "V", "password1")),
                 QString());

        hub.setFault(Fault::serverError, QStringLiteral("request-verification"));
        blockOn(cloud->sendVerificationEmail());
        QVERIFY(cloud->canResendVerification());
        hub.setFault(Fault::none, QStringLiteral("request-verification"));
        QSignalSpy changed(cloud.get(), &Cloud::changed);
        blockOn(cloud->sendVerificationEmail());
        QCOMPARE(hub.countOf("request-verification"), 2);
        QVERIFY(!cloud->canResendVerification());
        QCOMPARE(changed.count(), 1);

        blockOn(cloud->sendVerificationEmail());
        QCOMPARE(hub.countOf("request-verification"), 2);
        clock->advance(3599);
        QVERIFY(!cloud->canResendVerification());
        clock->advance(1);
        QVERIFY(cloud->canResendVerification());
        QCOMPARE(changed.count(), 2);
        blockOn(cloud->sendVerificationEmail());
        QCOMPARE(hub.countOf("request-verification"), 3);
        hub.setClock([] { return QDateTime::currentSecsSinceEpoch(); });
        hub.setTokenLifetime(14 * 24 * 3600);
    }

    void verificationNeedsASignedInUser() {
        auto cloud = makeCloud();
        blockOn(cloud->sendVerificationEmail());
        QCOMPARE(hub.countOf("request-verification"), 0);
        QVERIFY(cloud->canResendVerification());
    }

    void passwordReset_data() {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("expected");
        QTest::newRow("accepted") << Fault::none << "someone@example.com" << "";
        QTest::newRow("not an e-mail") << Fault::none << "someone" << "Email invalid";
        QTest::newRow("429") << Fault::tooMany << "someone@example.com" << "Cannot contact hub";
        QTest::newRow("dropped") << Fault::drop << "someone@example.com" << "Cannot contact hub";
    }
    void passwordReset() {
        QFETCH(Fault, fault);
        QFETCH(QString, email);
        QFETCH(QString, expected);
        hub.setFault(fault, QStringLiteral("request-password-reset"));
        auto cloud = makeCloud();
        QCOMPARE(failureOf(cloud->requestPasswordReset(email)), expected);
        // Qt's HTTP stack sends a request again once when the connection closes unanswered.
        QVERIFY(hub.countOf("request-password-reset") >= 1);
    }

    // No secure store: signed out and told why; nothing goes anywhere else.
    void withoutASecureStore() {
        auto *missing = new MissingStore;
        Cloud::Options options;
        options.hubAddress = hub.baseUrl();
        options.store = missing;
        Cloud cloud(options);
        QTRY_VERIFY(!cloud.isRestoring());
        QVERIFY(!cloud.isSignedIn());
        QVERIFY(cloud.storeProblem().contains(QStringLiteral("No secure storage")));
        QCOMPARE(missing->writes, 0);
    }

    // A login made in one run of the application is there in the next.
    void loginSurvivesARestartOfTheApplication() {
        hub.addUser("keep@example.com", "Keep", "password1");
        qputenv("GLIMMERLOOM_HUB_URL", hub.baseUrl().toUtf8());
        test::ScriptedEngineApi engine;
        engine.returns(&EngineApi::apiUiUiConfigRead, UIConfig(900, 700));
        engine.returns(&EngineApi::apiUiUiConfigWrite);
        engine.returns(&EngineApi::apiInitializeInitializeEngine);
        engine.returns(&EngineApi::apiInitializeShutdownEngine);
        auto home = [](QWidget *parent) { return new QWidget(parent); };
        {
            App app(home);
            app.start();
            QTRY_VERIFY(app.frame());
            Cloud *cloud = app.frame()->findChild<Cloud *>();
            QVERIFY(cloud);
            QTRY_VERIFY(!cloud->isRestoring());
            cloud->signOut(); // whatever an earlier run left
            QCOMPARE(failureOf(cloud->signInWithPassword("keep@example.com", "password1")), QString());
            QTRY_VERIFY(!cloud->isWriting());
        }
        hub.clearRequests();
        {
            App app(home);
            app.start();
            QTRY_VERIFY(app.frame());
            Cloud *cloud = app.frame()->findChild<Cloud *>();
            QTRY_VERIFY(!cloud->isRestoring());
            QVERIFY(cloud->isSignedIn());
            QCOMPARE(cloud->email(), QStringLiteral("keep@example.com"));
            QCOMPARE(hub.countOf("auth-refresh"), 1);
            cloud->signOut();
            QTRY_VERIFY(!cloud->isWriting());
        }
        qunsetenv("GLIMMERLOOM_HUB_URL");
    }

    // Passwords, tokens and the Authorization header never reach the console, even with Qt's
    // network logging switched on and every failure path printing.
    void noSecretReachesStderr() {
        QLoggingCategory::setFilterRules(QStringLiteral("qt.network.*=true"));
        const QString password = QStringLiteral("s3cret-Pa55word");
        StderrCapture capture;
        {
            auto cloud = makeCloud();
            hub.setFault(Fault::serverError, QStringLiteral("auth-with-password"));
            failureOf(cloud->signUpWithPassword("leak@example.com", "Leak", password));
            failureOf(cloud->signInWithPassword("leak@example.com", password));
            hub.setFault(Fault::drop, QStringLiteral("auth-with-password"));
            failureOf(cloud->signInWithPassword("leak@example.com", password));
            hub.setFault(Fault::none, QStringLiteral("auth-with-password"));
            failureOf(cloud->signInWithPassword("leak@example.com", password));
            hub.setFault(Fault::serverError, QStringLiteral("request-verification"));
            blockOn(cloud->sendVerificationEmail());
            hub.setFault(Fault::html, QStringLiteral("request-password-reset"));
            failureOf(cloud->requestPasswordReset("leak@example.com"));
            settle(*cloud);
        }
        hub.setFault(Fault::serverError, QStringLiteral("auth-refresh"));
        auto restarted = makeCloud();
        QVERIFY(restarted->isSignedIn());
        const QString token = restarted->hubClient()->login().token;
        const QByteArray printed = capture.stop();
        QLoggingCategory::setFilterRules(QString());
        QVERIFY2(printed.contains("sign in error: "), printed.constData());
        QVERIFY2(printed.contains("resendVerificationEmail error: "), printed.constData());
        QVERIFY(!token.isEmpty());
        for (const QByteArray &secret : {password.toUtf8(), token.toUtf8(), token.section('.', 1, 1).toUtf8(),
                                         token.section('.', 2, 2).toUtf8(), QByteArray("uthorization")})
            QVERIFY2(!printed.contains(secret), printed.constData());
    }
};

QTEST_MAIN(CloudTest)
#include "cloud_test.moc"
