// The bridge's error family. Everything the engine reports, and every failure of
// the bridge itself that a caller may want to show, derives from EngineBridgeError,
// so one handler catches them all.
#pragma once

#include <QString>

#include <exception>
#include <stdexcept>

namespace gl {

class EngineBridgeError : public std::exception {
public:
    explicit EngineBridgeError(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}
    const char *what() const noexcept override { return utf8_.constData(); }
    const QString &message() const { return message_; }
    // "TypeName(message)", as pages show an error in text.
    virtual QString toString() const { return message_; }

private:
    QString message_;
    QByteArray utf8_;
};

// The engine reported that a call or a running stream failed.
class EngineCallError : public EngineBridgeError {
public:
    using EngineBridgeError::EngineBridgeError;
    QString toString() const override { return QStringLiteral("EngineCallError(%1)").arg(message()); }
};

// The engine aborted while serving a call, or a sync call's native step failed.
class EnginePanic : public EngineBridgeError {
public:
    using EngineBridgeError::EngineBridgeError;
    QString toString() const override { return QStringLiteral("EnginePanic(%1)").arg(message()); }
};

// The bridge is used in a state that does not allow it (not initialised, initialised twice,
// content hash mismatch, a preview handle used after release).
class EngineStateError : public EngineBridgeError {
public:
    using EngineBridgeError::EngineBridgeError;
    QString toString() const override { return QStringLiteral("Bad state: %1").arg(message()); }
};

// A reply that does not have the form its decoder expects.
class EngineDecodeError : public EngineBridgeError {
public:
    using EngineBridgeError::EngineBridgeError;
};

// A close-stream reply arrived on a port that expected a single reply.
class EngineEndOfStream : public EngineBridgeError {
public:
    EngineEndOfStream() : EngineBridgeError(QStringLiteral("the engine closed a call as if it were a stream")) {}
};

// Not part of the family: a missing entry point or an unloadable library is a fault
// of the installation, and sync calls turn it into an EnginePanic.
class EngineArgumentError : public std::invalid_argument {
public:
    explicit EngineArgumentError(const QString &message)
        : std::invalid_argument(message.toStdString()), message_(message) {}
    const QString &message() const { return message_; }

private:
    QString message_;
};

class EngineLoadError : public std::runtime_error {
public:
    explicit EngineLoadError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// The text of any exception, as the console and error dialogs show it.
QString describeException(std::exception_ptr error);
// What an alert tells the user: an engine failure's own message, else describeException.
QString errorMessage(std::exception_ptr error);

} // namespace gl
