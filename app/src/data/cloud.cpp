/*
 * Keeps the hub login across runs and puts the account actions in front of the hub client.
 * restore() reads the stored text, builds the client from it and refreshes a login that is still
 * valid. From then on each loginChanged of the client is queued by store() and written by
 * drainWrites. Until the client exists, or when the hub address is refused, the queries answer as
 * signed out. Sign-in, sign-up and password reset fail with a CloudAuthException carrying a
 * localized text, while details go to the error log.
 */
#include "data/cloud.h"
#include "core/log.h"

#include "core/async.h"
#include "core/services.h"
#include "data/secure_store.h"
#include "engine/engine_errors.h"
#include "l10n/app_localizations.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QJsonDocument>
#include <QTimer>


#ifndef GL_HUB_ADDRESS
// Last in line: an address in the options comes first, then the environment variable, then this
// one.
#define GL_HUB_ADDRESS "http://127.0.0.1:8090"
#endif

namespace gl {

namespace {

constexpr auto kKeychainService = "glimmerloom";

void printError(const char *prefix, const QString &what) { logError(QString::fromLatin1(prefix) + what); }

// What a failure says on the console: a hub error's status and the hub's message, never a request.
QString describeFailure(std::exception_ptr error) {
    // Rethrown because only a catch clause can recover the type behind an exception_ptr.
    try {
        std::rethrow_exception(error);
    } catch (const HubError &e) {
        return e.describe();
    } catch (const SecureStoreError &e) {
        return e.reason();
    } catch (const CloudAuthException &e) {
        return e.message();
    } catch (...) {
        return describeException(error);
    }
}

// The stored login as read at start; nothing when the text is not a login this service writes.
struct StoredLogin {
    HubLogin login;
    bool wellFormed = false;
};

StoredLogin parseStored(const std::optional<QString> &text) {
    // Empty text is what the service stores for an empty login, so it counts as no login and not
    // as damage.
    if (!text || text->isEmpty()) return {};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return {};
    const QJsonObject o = doc.object();
    const QJsonValue token = o.value(QStringLiteral("token"));
    const QJsonValue model = o.value(QStringLiteral("model"));
    // A token that is not a text or a record that is not an object was not written by this service.
    if (!(token.isString() || token.isUndefined()) || !(model.isObject() || model.isUndefined())) return {};
    // Missing fields are accepted: an empty JSON object gives an empty token and record, yet
    // counts as well formed.
    return {{token.toString(), model.toObject()}, true};
}

} // namespace

qint64 CloudClock::nowSeconds() const { return QDateTime::currentSecsSinceEpoch(); }

void CloudClock::singleShot(qint64 seconds, QObject *context, std::function<void()> then) {
    // The call is dropped if the context is destroyed before the time is up.
    QTimer::singleShot(std::chrono::seconds(seconds), context, std::move(then));
}

Cloud::Cloud(Options options, QObject *parent)
    : QObject(parent), options_(std::move(options)),
      store_(options_.store ? options_.store : new KeychainStore(QString::fromLatin1(kKeychainService))),
      clock_(options_.clock ? options_.clock : new CloudClock) {
    // Ownership passes to this object even for a store or clock handed in through the options, so
    // the caller must not delete them while it lives.
    store_->setParent(this);
    clock_->setParent(this);
    // A sign out just before quitting must still reach the store.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { finishWrites(kQuitWaitMs); });
    // With restoreLater set no client exists until restore() is called, and signing in fails until
    // then.
    if (!options_.restoreLater) restore();
}

void Cloud::restore() {
    // A second restore would build a second client, so later calls do nothing.
    if (restoreStarted_) return;
    restoreStarted_ = true;
    detach(initHubClient(), QStringLiteral("hub login restore"));
}

void Cloud::finishWrites(int timeoutMs) {
    if (!writing_) return;
    // A running write needs events to complete, so a local loop turns until the queue is empty or
    // the time is up, whichever comes first.
    QEventLoop loop;
    connect(this, &Cloud::writesDone, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    // User input is held back, so no click can start a new action while the application quits.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (writing_) printError("hub login store: ", QStringLiteral("a write was still running at exit"));
}

Cloud::~Cloud() = default;

Cloud &Cloud::of(const QObject *from) { return requireService<Cloud>(from); }

QString Cloud::defaultHubAddress() {
    const QString env = qEnvironmentVariable("GLIMMERLOOM_HUB_URL");
    // A variable set to empty text counts as unset.
    return env.isEmpty() ? QStringLiteral(GL_HUB_ADDRESS) : env;
}

// Without a client the record is empty, so the queries below give false or empty text and need no
// test of their own.
QJsonObject Cloud::record() const { return hubClient_ ? hubClient_->login().record : QJsonObject(); }

bool Cloud::isSignedIn() const { return hubClient_ && hubClient_->hasValidToken(); }
bool Cloud::isVerified() const { return record().value(QStringLiteral("verified")).toBool(); }
QString Cloud::email() const { return record().value(QStringLiteral("email")).toString(); }
QString Cloud::name() const { return record().value(QStringLiteral("name")).toString(); }

QCoro::Task<void> Cloud::initHubClient() {
    // This object can be destroyed during any wait, so the guard is tested after each one before a
    // member is used.
    LifetimeGuard guard(this);
    std::optional<QString> text;
    try {
        auto read = store_->read(QString::fromLatin1(kStorageKey));
        text = co_await std::move(read);
    } catch (...) {
        if (!guard) co_return;
        // No plain-text fallback: the user stays signed out and is told why.
        storeProblem_ = AppLocalizations::current().hubNoSecureStore();
        printError("hub login not restored: ", describeFailure(std::current_exception()));
    }
    if (!guard) co_return;
    // After a failed read the text is absent and the login empty. The client is still built, so
    // the user can sign in for this run.
    const StoredLogin stored = parseStored(text);

    QString refused;
    const QUrl base = checkedHubAddress(options_.hubAddress.isEmpty() ? defaultHubAddress() : options_.hubAddress,
                                        &refused);
    if (base.isValid()) {
        auto *client = new HubClient(base, stored.login, [clock = clock_] { return clock->nowSeconds(); }, this);
        client->setTimeoutMs(options_.requestTimeoutMs);
        connect(client, &HubClient::loginChanged, this, [this](const HubLogin &login) {
            // An empty login is stored as empty text, which parseStored reads back as no login at
            // the next start.
            store(login.token.isEmpty() && login.record.isEmpty() ? QString() : login.toStoredText());
        });
        hubClient_ = client;
        // Only a login this service could have written goes back to the store.
        if (stored.wellFormed) store(stored.login.toStoredText());
    } else {
        // No client is made, so later account calls report that the hub cannot be contacted.
        printError("hub address refused: ", refused);
    }
    // Dependants read the new state at their next redraw.
    if (isSignedIn()) {
        try {
            auto refresh = hubClient_->authRefresh();
            co_await std::move(refresh);
        } catch (...) {
            // The restored login stays until its token expires.
            if (guard) printError("hub login refresh failed: ", describeFailure(std::current_exception()));
        }
        if (!guard) co_return;
    }
    // Reached after a failed read, a refused address or a failed refresh too, so whoever waits for
    // the restore is released in those cases as well.
    restoring_ = false;
    emit restored();
}

void Cloud::store(QString value) {
    // Queued before the test: a run already under way picks the value up in its loop, otherwise a
    // new run starts with it.
    pendingWrites_.append(std::move(value));
    if (!writing_) detach(drainWrites(), QStringLiteral("hub login store"));
}

QCoro::Task<void> Cloud::drainWrites() {
    LifetimeGuard guard(this);
    // Set before the first wait, so a store() call during a write only appends and no second run
    // overlaps this one.
    writing_ = true;
    // One write at a time, in the order of the changes.
    while (!pendingWrites_.isEmpty()) {
        // Taken out of the list into a local, because the list may change while the write waits.
        const QString value = pendingWrites_.takeFirst();
        try {
            auto write = store_->write(QString::fromLatin1(kStorageKey), value);
            co_await std::move(write);
        } catch (...) {
            if (!guard) co_return;
            // Dependants are told of the first problem only; later failures are just logged. The
            // failed value is not tried again, and the loop goes on with the next one.
            if (storeProblem_.isEmpty()) {
                storeProblem_ = AppLocalizations::current().hubNoSecureStore();
                emit changed();
            }
            printError("hub login not stored: ", describeFailure(std::current_exception()));
        }
        if (!guard) co_return;
    }
    // Cleared before the signal, so a slot that stores something starts a new run, and
    // finishWrites finds no write pending after its loop.
    writing_ = false;
    emit writesDone();
}

QCoro::Task<void> Cloud::signInWithPassword(QString email, QString password) {
    const auto &texts = AppLocalizations::current();
    LifetimeGuard guard(this);
    if (!hubClient_) throw CloudAuthException(texts.hubCannotContact());
    try {
        auto request = hubClient_->authWithPassword(email, password);
        co_await std::move(request);
    } catch (const HubError &e) {
        // A 400 is taken as wrong credentials and not logged. Other statuses, such as 500, are
        // logged and shown as a hub that cannot be contacted.
        if (e.status() == 400) throw CloudAuthException(texts.hubInvalidEmailOrPassword());
        printError("sign in error: ", e.describe());
        throw CloudAuthException(texts.hubCannotContact());
    } catch (...) {
        printError("sign in error: ", describeFailure(std::current_exception()));
        throw CloudAuthException(texts.hubCannotContact());
    }
    // If this object is gone by now, the task still succeeds but no signal is sent.
    if (guard) emit changed();
}

// Two requests in a row: create the account, then sign in with the same credentials. The second
// has its own error text, since by then the first cannot be repeated.
QCoro::Task<void> Cloud::signUpWithPassword(QString email, QString name, QString password) {
    const auto &texts = AppLocalizations::current();
    LifetimeGuard guard(this);
    if (!hubClient_) throw CloudAuthException(texts.hubCannotContact());
    try {
        auto create = hubClient_->createUser(email, name, password);
        co_await std::move(create);
    } catch (const HubError &e) {
        printError("sign in error: ", e.describe());
        // Field codes are looked at only for a 400. The address is tested before the password, so
        // with both wrong the user hears about the address first.
        if (e.status() != 400) throw CloudAuthException(texts.hubCannotContact());
        if (e.fieldCode(QStringLiteral("email")) == QLatin1String("validation_is_email"))
            throw CloudAuthException(texts.hubEmailInvalid());
        if (e.fieldCode(QStringLiteral("password")) == QLatin1String("validation_min_text_constraint"))
            throw CloudAuthException(texts.hubPasswordTooShort());
        // A 400 with neither of these field codes ends here.
        throw CloudAuthException(texts.hubUnknownError());
    } catch (...) {
        printError("Error: ", describeFailure(std::current_exception()));
        throw CloudAuthException(texts.hubCannotContact());
    }
    // The guard is tested first, because hubClient_ cannot be read once this object is gone.
    if (!guard || !hubClient_) throw CloudAuthException(texts.hubCannotContact());
    try {
        auto signIn = hubClient_->authWithPassword(email, password);
        co_await std::move(signIn);
    } catch (...) {
        // The account exists: saying the hub cannot be reached would send the user to sign up again.
        printError("sign in error: ", describeFailure(std::current_exception()));
        throw CloudAuthException(texts.hubAccountCreatedSignIn());
    }
    if (guard) emit changed();
}

void Cloud::signOut() {
    if (!hubClient_) return;
    hubClient_->clear();
    emit changed();
}

QCoro::Task<void> Cloud::sendVerificationEmail() {
    // Does nothing during the pause after a sent mail, while a request is running, or without a
    // signed-in user whose record could supply the address.
    if (!canResendVerification_ || verificationRunning_ || !isSignedIn() || record().isEmpty()) co_return;
    LifetimeGuard guard(this);
    verificationRunning_ = true;
    try {
        auto request = hubClient_->requestVerification(email());
        co_await std::move(request);
    } catch (...) {
        if (!guard) co_return;
        // A failure starts no pause, so the user can try again at once.
        verificationRunning_ = false;
        printError("resendVerificationEmail error: ", describeFailure(std::current_exception()));
        co_return;
    }
    if (!guard) co_return;
    verificationRunning_ = false;
    // The pause begins only after a successful request. The timer below ends it and signals again,
    // so dependants can offer the action once more.
    canResendVerification_ = false;
    emit changed();
    clock_->singleShot(kResendDelaySeconds, this, [this] {
        canResendVerification_ = true;
        emit changed();
    });
}

// Needs no lifetime guard, because no member is used after the wait.
QCoro::Task<void> Cloud::requestPasswordReset(QString email) {
    const auto &texts = AppLocalizations::current();
    if (!hubClient_) throw CloudAuthException(texts.hubCannotContact());
    try {
        auto request = hubClient_->requestPasswordReset(email);
        co_await std::move(request);
    } catch (const HubError &e) {
        printError("password reset error: ", e.describe());
        // Here a 400 is put down to the address, the only input of this request.
        if (e.status() == 400) throw CloudAuthException(texts.hubEmailInvalid());
        throw CloudAuthException(texts.hubCannotContact());
    } catch (...) {
        printError("password reset error: ", describeFailure(std::current_exception()));
        throw CloudAuthException(texts.hubCannotContact());
    }
}

} // namespace gl
