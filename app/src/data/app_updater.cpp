/*
 * Fetches the feed with Qt Network, picks the highest version in it and tells the registered
 * listeners whether that beats the running version. A check begins in checkForUpdates, called
 * directly or by the schedule timer, and continues detached in runCheck, so the outcome goes to
 * listeners and not back to the caller. checking_ keeps a second fetch from starting while one is
 * under way. setFeedURL has to succeed before the first check, which otherwise throws.
 */
#include "data/app_updater.h"

#include "core/async.h"
#include "data/loopback.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QXmlStreamReader>
#include <qcoro/qcorosignal.h>

#ifndef GL_UPDATE_FEED_ORIGIN
// A build may define its own origin; the environment variable still takes precedence at run time.
#define GL_UPDATE_FEED_ORIGIN "https://downloads.glimmerloom.app"
#endif

namespace gl {

namespace {

// Compared as text with the namespace the XML reader reports, whatever prefix the feed uses;
// nothing is fetched from it.
constexpr auto kSparkleNs = "http://www.andymatuschak.org/xml-namespaces/sparkle";

} // namespace

AppUpdater::AppUpdater(QObject *parent) : QObject(parent) {
    // The timer repeats, but stays stopped until setScheduledCheckInterval starts it.
    schedule_.setSingleShot(false);
    connect(&schedule_, &QTimer::timeout, this, [this] { detach(checkForUpdates(true), QStringLiteral("scheduled update check")); });
}

AppUpdater &AppUpdater::instance() {
    static AppUpdater *updater = [] {
        // The application object becomes the parent and deletes the updater, so the first call
        // belongs after its creation and none after its end.
        auto *u = new AppUpdater(QCoreApplication::instance());
        return u;
    }();
    return *updater;
}

QString AppUpdater::feedUrlFromEnvironment() {
    // A variable set to empty text still wins over the default: the result is then the bare path,
    // which validateFeedUrl refuses for want of a host.
    QString origin = qEnvironmentVariableIsSet(kFeedVariable) ? qEnvironmentVariable(kFeedVariable)
                                                                : QStringLiteral(GL_UPDATE_FEED_ORIGIN);
    while (origin.endsWith(QLatin1Char('/'))) origin.chop(1);
    // Trailing slashes are gone by now, so the path's own leading slash is the only one between
    // the two parts.
    return origin + QLatin1String(kFeedPath);
}

bool AppUpdater::checksTurnedOff() { return qEnvironmentVariable(kFeedVariable) == QLatin1String(kFeedOff); }

QUrl AppUpdater::validateFeedUrl(const QString &text) {
    // Strict mode rejects malformed text instead of repairing it, so a mistyped address fails here
    // and not at the first fetch.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        throw UpdaterError("invalid feed address: " + text.toStdString());
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return url;
    if (scheme == QLatin1String("http") && isLoopbackHost(url.host())) return url;
    throw UpdaterError("the feed must be reached over https: " + text.toStdString());
}

void AppUpdater::addListener(UpdaterListener *listener) {
    // Adding a listener twice has no effect, so it is told once per event. The list holds plain
    // pointers and owns nothing: a listener has to be removed before it is destroyed.
    if (!listeners_.contains(listener)) listeners_.append(listener);
}

void AppUpdater::removeListener(UpdaterListener *listener) { listeners_.removeAll(listener); }

template <typename F>
void AppUpdater::notify(F &&f) {
    // A listener may remove itself while it is told.
    const auto listeners = listeners_;
    // The loop walks a copy, and the look at the live list skips a listener that another one
    // removed during this round. One added during the round is first told at the next event.
    for (auto *l : listeners)
        if (listeners_.contains(l)) f(*l);
}

QCoro::Task<void> AppUpdater::setFeedURL(const QString &url) {
    // A refused address throws before the assignment, so the earlier address stays in force. The
    // caller meets the exception when it awaits the task.
    feedUrl_ = validateFeedUrl(url);
    co_return;
}

QCoro::Task<void> AppUpdater::setScheduledCheckInterval(int seconds) {
    if (seconds <= 0) throw UpdaterError("the check interval must be positive");
    interval_ = seconds;
    // 3600 seconds become 3,600,000 ms. Starting a running timer again restarts its count, so the
    // next scheduled check comes one full interval after this call.
    schedule_.start(seconds * 1000);
    co_return;
}

QString AppUpdater::currentVersion() const {
    return currentVersion_.isEmpty() ? QCoreApplication::applicationVersion() : currentVersion_;
}

QCoro::Task<void> AppUpdater::checkForUpdates(bool /*inBackground*/) {
    if (feedUrl_.isEmpty()) throw UpdaterError("no feed address set");
    // A check already running answers for this request too.
    if (checking_) {
        notify([](UpdaterListener &l) { l.onUpdaterCheckingForUpdate(); });
        co_return;
    }
    // A QCoro task runs at once up to its first wait, so checking_ is already set when control
    // comes back here and a following request joins this check.
    detach(runCheck(), QStringLiteral("update check"));
    co_return;
}

// One complete check: announce it, fetch, then report a single outcome, which is an error, an
// available update or none. If the updater is destroyed during the fetch, no outcome is reported.
QCoro::Task<void> AppUpdater::runCheck() {
    checking_ = true;
    QPointer<AppUpdater> self(this);
    notify([](UpdaterListener &l) { l.onUpdaterCheckingForUpdate(); });

    QNetworkRequest request(feedUrl_);
    // A server that goes silent for 30 seconds ends the reply with an error; otherwise checking_
    // could stay set and block later checks.
    request.setTransferTimeout(30000);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("GlimmerLoom/%1").arg(currentVersion()));
    if (!network_) { // made at the first check: with checks off Qt Network stays unused
        network_ = new QNetworkAccessManager(this);
        // https to http is never followed.
        network_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    }
    QNetworkReply *reply = network_->get(request);
    QByteArray body;
    bool tooLarge = false;
    // The captured references stay valid during the wait because body and tooLarge live in the
    // coroutine frame.
    connect(reply, &QNetworkReply::readyRead, reply, [reply, &body, &tooLarge] {
        body += reply->readAll();
        // The limit is 1,048,576 bytes: exactly that many pass, one more aborts. The flag is set
        // before abort(), which itself makes the reply finish.
        if (body.size() > kMaxFeedBytes && !tooLarge) {
            tooLarge = true;
            reply->abort();
        }
    });
    // A reply that has already finished does not emit the signal again, and waiting for it would
    // never end.
    if (!reply->isFinished()) co_await qCoro(reply, &QNetworkReply::finished);
    // The updater may have been destroyed during the wait, so no member is touched before this
    // test.
    if (!self) co_return;
    body += reply->readAll();
    // Deletion waits for the event loop, so the reply can still be read below.
    reply->deleteLater();
    // Cleared before listeners are told, so one of them can start a new check from its callback.
    checking_ = false;

    const int httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    std::optional<UpdaterError> error;
    std::optional<AppcastItem> newest;
    if (tooLarge) {
        // Tested before the reply's own error, because the abort sets one too and would hide the
        // real cause.
        error.emplace("the update feed is larger than 1 MiB");
    } else if (reply->error() != QNetworkReply::NoError) {
        error.emplace(("cannot read the update feed: " + reply->errorString()).toStdString());
    } else if (httpStatus != 200) {
        // Also catches replies that Qt does not count as errors, such as a 204 without a body.
        error.emplace("the update feed answered HTTP " + std::to_string(httpStatus));
    } else {
        try {
            newest = newestItem(body);
        } catch (const UpdaterError &e) {
            error = e;
        }
    }
    if (error) {
        const UpdaterError e = *error;
        notify([&e](UpdaterListener &l) { l.onUpdaterError(e); });
    } else if (newest && compareVersions(newest->version, currentVersion()) > 0) {
        const AppcastItem item = *newest;
        notify([&item](UpdaterListener &l) { l.onUpdaterUpdateAvailable(item); });
    } else {
        // Also the answer for a feed without usable items, and for one whose newest version is
        // older than the running one.
        notify([](UpdaterListener &l) { l.onUpdaterUpdateNotAvailable(); });
    }
}

// Scans for item elements at any depth and keeps the highest version, so the order of the feed
// does not matter. Of two equal versions the first one stays.
std::optional<AppcastItem> AppUpdater::newestItem(const QByteArray &xml) {
    QXmlStreamReader reader(xml);
    std::optional<AppcastItem> newest;
    bool sawRss = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement()) continue;
        const auto name = reader.name();
        if (name == QLatin1String("rss")) sawRss = true;
        if (name != QLatin1String("item")) continue;
        AppcastItem item;
        // Stops at the end tag of the item. Each branch has to consume its child element
        // completely, or the loop would lose its place in the nesting.
        while (reader.readNextStartElement()) {
            const auto child = reader.name();
            const bool sparkle = reader.namespaceUri() == QLatin1String(kSparkleNs);
            if (child == QLatin1String("enclosure")) {
                const auto attrs = reader.attributes();
                // Attributes only fill gaps, while the version elements below overwrite. So an
                // element with text wins over the attribute, whichever comes first.
                if (item.version.isEmpty()) item.version = attrs.value(QLatin1String(kSparkleNs), QStringLiteral("version")).toString();
                if (item.displayVersion.isEmpty())
                    item.displayVersion = attrs.value(QLatin1String(kSparkleNs), QStringLiteral("shortVersionString")).toString();
                reader.skipCurrentElement();
            } else if (sparkle && child == QLatin1String("version")) {
                item.version = reader.readElementText().trimmed();
            } else if (sparkle && child == QLatin1String("shortVersionString")) {
                item.displayVersion = reader.readElementText().trimmed();
            } else if (child == QLatin1String("title")) {
                item.title = reader.readElementText().trimmed();
            } else if (child == QLatin1String("link")) {
                item.link = QUrl(reader.readElementText().trimmed());
            } else {
                reader.skipCurrentElement();
            }
        }
        // Either version stands in for the other, so an item with only a display version is
        // compared by that.
        if (item.version.isEmpty()) item.version = item.displayVersion;
        if (item.displayVersion.isEmpty()) item.displayVersion = item.version;
        if (item.version.isEmpty()) continue; // an item without a version offers nothing
        if (!newest || compareVersions(item.version, newest->version) > 0) newest = item;
    }
    // An error discards the items read so far: a feed cut off halfway gives no result. An empty
    // body ends here too.
    if (reader.hasError())
        throw UpdaterError("malformed update feed: " + reader.errorString().toStdString());
    // Well-formed XML of another kind, such as an XHTML page, would otherwise pass for a feed
    // without items.
    if (!sawRss) throw UpdaterError("the update feed is not an appcast");
    return newest;
}

// Compares part by part as numbers, so 1.10 is above 1.9. Missing parts count as 0, which makes 2
// equal to 2.0. A part that is not a plain number also counts as 0: 1.2-beta compares like 1.0.
int AppUpdater::compareVersions(const QString &a, const QString &b) {
    const auto pa = a.split(QLatin1Char('.')), pb = b.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        const qlonglong x = i < pa.size() ? pa[i].toLongLong() : 0;
        const qlonglong y = i < pb.size() ? pb[i].toLongLong() : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

} // namespace gl
