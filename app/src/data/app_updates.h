// The update checker of the application frame: points the updater at the feed, starts a
// background check, schedules one every hour, and keeps the state of the last check.
#pragma once

#include "data/app_updater.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

namespace gl {

// The four states of a check, and what a check that failed or was never made leaves.
enum class AppUpdateStatus { upToDate, updateAvailable, updateDownloaded, checkingForUpdate, checkFailed, checksOff };
QString toString(AppUpdateStatus status); // "AppUpdateStatus.upToDate"

class AppUpdates : public QObject, public UpdaterListener {
    Q_OBJECT
public:
    static constexpr int kCheckIntervalSeconds = 3600;

    // Without an updater the application's one is used; without a feed address the
    // environment's (AppUpdater::feedUrlFromEnvironment), unless checks are turned off
    // there (AppUpdater::checksTurnedOff): then nothing is checked and the status is
    // checksOff. A check that cannot start or ends in an error leaves checkFailed.
    explicit AppUpdates(QObject *parent = nullptr, AppUpdater *updater = nullptr, QString feedUrl = QString());
    ~AppUpdates() override;

    AppUpdateStatus status() const { return status_; }
    // A check in the foreground; completes when it has been handed to the updater. One that
    // cannot be handed over fails, and the status says so.
    QCoro::Task<void> checkForUpdates();

    // Nothing when there is no checker above `from`.
    static AppUpdates *of(const QObject *from);

    void onUpdaterCheckingForUpdate() override;
    void onUpdaterUpdateAvailable(const AppcastItem &item) override;
    void onUpdaterUpdateNotAvailable() override;
    void onUpdaterUpdateDownloaded(const AppcastItem &item) override;
    void onUpdaterError(const UpdaterError &error) override;

signals:
    void statusChanged(gl::AppUpdateStatus status);

private:
    QCoro::Task<void> initialize(QString feedUrl);
    void setStatus(AppUpdateStatus status);

    QPointer<AppUpdater> updater_;
    bool turnedOff_ = false;
    AppUpdateStatus status_ = AppUpdateStatus::checkingForUpdate;
};

} // namespace gl
