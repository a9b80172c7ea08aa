// The system's secure key-value store (libsecret on Linux, the credential store on Windows),
// through QtKeychain. Never a plain-text file: without a store every call fails.
#pragma once

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>

namespace gl {

class SecureStoreError : public std::runtime_error {
public:
    explicit SecureStoreError(const QString &reason) : std::runtime_error(reason.toStdString()), reason_(reason) {}
    const QString &reason() const { return reason_; }

private:
    QString reason_;
};

class SecureStore : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The text under key; none when nothing is stored. Fails with SecureStoreError.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
};

class KeychainStore : public SecureStore {
    Q_OBJECT
public:
    explicit KeychainStore(QString service, QObject *parent = nullptr);
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    // Raw bytes under key (tests store damaged values with it).
    QCoro::Task<void> writeBytes(QString key, QByteArray value);

private:
    QString service_;
};

} // namespace gl
