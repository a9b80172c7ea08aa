/*
 * Turns the updater's listener calls into one status value and a signal. The constructor registers
 * with the updater and, unless checks are off, launches initialize, which sets the address, starts
 * a check and then the schedule. The awaited calls only say whether a check could be started; its
 * outcome arrives later through the onUpdater overrides, which all end in setStatus.
 */
#include "data/app_updates.h"
#include "core/log.h"

#include "core/async.h"
#include "core/services.h"


namespace gl {

QString toString(AppUpdateStatus status) {
    switch (status) {
    case AppUpdateStatus::upToDate: return QStringLiteral("AppUpdateStatus.upToDate");
    case AppUpdateStatus::updateAvailable: return QStringLiteral("AppUpdateStatus.updateAvailable");
    case AppUpdateStatus::updateDownloaded: return QStringLiteral("AppUpdateStatus.updateDownloaded");
    case AppUpdateStatus::checkingForUpdate: return QStringLiteral("AppUpdateStatus.checkingForUpdate");
    case AppUpdateStatus::checkFailed: return QStringLiteral("AppUpdateStatus.checkFailed");
    case AppUpdateStatus::checksOff: return QStringLiteral("AppUpdateStatus.checksOff");
    }
    // Reached only by a value outside the listed ones.
    return {};
}

AppUpdates::AppUpdates(QObject *parent, AppUpdater *updater, QString feedUrl)
    : QObject(parent), updater_(updater ? updater : &AppUpdater::instance()) {
    // Registered before the start, so the first checking notice already arrives here.
    updater_->addListener(this);
    if (feedUrl.isEmpty()) {
        // The variable is consulted only without an explicit address: a caller that passes one
        // gets checks even when the environment says off.
        turnedOff_ = AppUpdater::checksTurnedOff();
        if (turnedOff_) {
            status_ = AppUpdateStatus::checksOff;
            return;
        }
        feedUrl = AppUpdater::feedUrlFromEnvironment();
    }
    // Runs up to its first real wait inside the constructor, before anyone can have connected to
    // statusChanged. A new owner therefore reads status() once after construction.
    detach(initialize(std::move(feedUrl)), QStringLiteral("update checker start"));
}

AppUpdates::~AppUpdates() {
    // The tracked pointer is null if the updater was destroyed first.
    if (updater_) updater_->removeListener(this);
}

QCoro::Task<void> AppUpdates::initialize(QString feedUrl) {
    // A failed step ends the start: no address means no check and no schedule.
    LifetimeGuard guard(this);
    AppUpdater *updater = updater_;
    try {
        co_await updater->setFeedURL(feedUrl);
        if (!guard) co_return;
        co_await updater->checkForUpdates(true);
    } catch (...) {
        // Not a check under way: the status must not keep saying so.
        if (guard) setStatus(AppUpdateStatus::checkFailed);
        throw;
    }
    if (!guard) co_return;
    // The schedule starts once the first check has been handed over, without waiting for its
    // outcome.
    co_await updater->setScheduledCheckInterval(kCheckIntervalSeconds);
}

QCoro::Task<void> AppUpdates::checkForUpdates() {
    // With checks off this completes quietly and leaves the status at checksOff.
    if (!updater_ || turnedOff_) co_return;
    LifetimeGuard guard(this);
    try {
        co_await updater_->checkForUpdates(false);
    } catch (...) {
        if (guard) setStatus(AppUpdateStatus::checkFailed);
        throw;
    }
}

AppUpdates *AppUpdates::of(const QObject *from) { return lookupService<AppUpdates>(from); }

void AppUpdates::setStatus(AppUpdateStatus status) {
    status_ = status;
    // Emitted even if the status is unchanged, as when a request joins a running check.
    emit statusChanged(status);
}

void AppUpdates::onUpdaterCheckingForUpdate() { setStatus(AppUpdateStatus::checkingForUpdate); }

void AppUpdates::onUpdaterUpdateAvailable(const AppcastItem &) {
    logInfo(QStringLiteral("onUpdaterUpdateAvailable"));
    setStatus(AppUpdateStatus::updateAvailable);
}

void AppUpdates::onUpdaterUpdateNotAvailable() { setStatus(AppUpdateStatus::upToDate); }

void AppUpdates::onUpdaterUpdateDownloaded(const AppcastItem &) {
    logInfo(QStringLiteral("onUpdaterDownloaded"));
    setStatus(AppUpdateStatus::updateDownloaded);
}

void AppUpdates::onUpdaterError(const UpdaterError &error) {
    logInfo(QStringLiteral("updater error: ") + error.toString());
    setStatus(AppUpdateStatus::checkFailed);
}

} // namespace gl
