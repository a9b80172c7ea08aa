#include "data/secure_store.h"

#include <functional>
#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

namespace gl {

namespace {

SecureStoreError storeError(const QKeychain::Job &job) {
    if (job.error() == QKeychain::NoBackendAvailable)
        return SecureStoreError(QStringLiteral("no secure storage is available on this system"));
    return SecureStoreError(QStringLiteral("the secure storage failed: %1").arg(job.errorString()));
}

// Runs a job to its end (start() only schedules it, so finished comes later).
QCoro::Task<void> finish(QKeychain::Job *job) {
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
}

// Jobs have no parent: the backend calls back into a job until it ends, even when the
// store that started it is gone, so a job lives until then and deletes itself.
QCoro::Task<void> runWrite(QString service, QString key, std::function<void(QKeychain::WritePasswordJob &)> fill) {
    auto *job = new QKeychain::WritePasswordJob(service);
    job->setKey(key);
    fill(*job);
    co_await finish(job);
    job->deleteLater();
    if (job->error() != QKeychain::NoError) throw storeError(*job);
}

} // namespace

KeychainStore::KeychainStore(QString service, QObject *parent) : SecureStore(parent), service_(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainStore::read(QString key) {
    auto *job = new QKeychain::ReadPasswordJob(service_);
    job->setKey(key);
    co_await finish(job);
    job->deleteLater();
    if (job->error() == QKeychain::EntryNotFound) co_return std::nullopt;
    if (job->error() != QKeychain::NoError) throw storeError(*job);
    co_return job->textData();
}

QCoro::Task<void> KeychainStore::write(QString key, QString value) {
    auto run = runWrite(service_, key, [value](QKeychain::WritePasswordJob &job) { job.setTextData(value); });
    co_await std::move(run);
}

QCoro::Task<void> KeychainStore::writeBytes(QString key, QByteArray value) {
    auto run = runWrite(service_, key, [value](QKeychain::WritePasswordJob &job) { job.setBinaryData(value); });
    co_await std::move(run);
}

} // namespace gl
