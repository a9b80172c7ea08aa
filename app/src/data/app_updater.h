// The application updater: reads the appcast feed and reports what it found to its
// listeners. It only tells; it never downloads or runs anything.
#pragma once

#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>

namespace gl {

// One entry of the feed.
struct AppcastItem {
    QString version;        // machine version (sparkle:version)
    QString displayVersion; // sparkle:shortVersionString, else version
    QString title;
    QUrl link;
};

class UpdaterError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    QString toString() const { return QStringLiteral("UpdaterError(%1)").arg(QString::fromUtf8(what())); }
};

class UpdaterListener {
public:
    virtual ~UpdaterListener() = default;
    virtual void onUpdaterCheckingForUpdate() {}
    virtual void onUpdaterUpdateAvailable(const AppcastItem &) {}
    virtual void onUpdaterUpdateNotAvailable() {}
    virtual void onUpdaterUpdateDownloaded(const AppcastItem &) {} // never sent: nothing is downloaded
    virtual void onUpdaterError(const UpdaterError &) {}
};

class AppUpdater : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kFeedPath = "/windows/versions.xml";
    static constexpr const char *kFeedVariable = "GLIMMERLOOM_UPDATE_FEED";

    explicit AppUpdater(QObject *parent = nullptr);

    // The application-wide updater.
    static AppUpdater &instance();

    // The feed address: GLIMMERLOOM_UPDATE_FEED (an origin such as https://host[:port]) if set,
    // else the build's default origin, with the feed path.
    static QString feedUrlFromEnvironment();
    // GLIMMERLOOM_UPDATE_FEED=off: no check is ever made (tests, runs by hand on a closed network).
    static constexpr const char *kFeedOff = "off";
    static bool checksTurnedOff();
    // Accepts https, and plain http only to a loopback host; throws UpdaterError otherwise.
    static QUrl validateFeedUrl(const QString &url);

    void addListener(UpdaterListener *listener);
    void removeListener(UpdaterListener *listener);

    QCoro::Task<void> setFeedURL(const QString &url);
    QUrl feedUrl() const { return feedUrl_; }
    // Starts a check; completes when it has been started. inBackground only marks who asked.
    // A request while a check runs is answered by that check, and reported as checking too.
    QCoro::Task<void> checkForUpdates(bool inBackground = true);
    QCoro::Task<void> setScheduledCheckInterval(int seconds);
    int scheduledCheckInterval() const { return interval_; }

    // The version this build compares the feed against (the application's version by default).
    void setCurrentVersion(const QString &version) { currentVersion_ = version; }
    QString currentVersion() const;

    // Newest item of an appcast document; nothing for an empty feed; UpdaterError when malformed.
    static std::optional<AppcastItem> newestItem(const QByteArray &xml);
    // Numeric, dot-separated comparison: -1, 0, 1.
    static int compareVersions(const QString &a, const QString &b);

    static constexpr qint64 kMaxFeedBytes = 1 << 20;

private:
    QCoro::Task<void> runCheck();
    template <typename F>
    void notify(F &&f);

    QNetworkAccessManager *network_ = nullptr;
    QTimer schedule_;
    QUrl feedUrl_;
    QString currentVersion_;
    int interval_ = 0;
    bool checking_ = false;
    QList<UpdaterListener *> listeners_;
};

} // namespace gl
