// Shared by the bridge tests: what a failure was (type and message), so a table of
// cases can say which failure it expects in one column.
#pragma once

#include "engine/call_handler.h"
#include "engine/engine_errors.h"

#include <QString>

#include <exception>
#include <utility>

namespace gl::test {

// Turns whatever a piece of code throws into two strings, a type name and a message, so that a
// test can compare a failure as plain data. The template overload runs a callable, captures its
// exception and hands it to the exception_ptr overload, which does the classifying. describe() and
// whatText() turn results into text for test output.
struct Failure {
    QString type; // "none" when nothing was thrown
    QString message;
};

// Rethrows the exception so that the catch clauses can sort it by type. The first matching clause
// wins, so a derived class must stand before its base, and std::exception and the catch-all must
// stay last.
inline Failure failureOf(std::exception_ptr error) {
    // Rethrowing a null exception_ptr is undefined, so the "nothing thrown" case has to be
    // answered first.
    if (!error) return {QStringLiteral("none"), {}};
    try {
        std::rethrow_exception(error);
    } catch (const EngineCallError &e) {
        return {QStringLiteral("EngineCallError"), e.message()};
    } catch (const EnginePanic &e) {
        return {QStringLiteral("EnginePanic"), e.message()};
    } catch (const EngineStateError &e) {
        return {QStringLiteral("EngineStateError"), e.message()};
    } catch (const EngineDecodeError &e) {
        return {QStringLiteral("EngineDecodeError"), e.message()};
    } catch (const EngineEndOfStream &e) {
        return {QStringLiteral("EngineEndOfStream"), e.message()};
    } catch (const EngineProtocolError &e) {
        return {QStringLiteral("EngineProtocolError"), e.message()};
    } catch (const EngineBridgeError &e) {
        return {QStringLiteral("EngineBridgeError"), e.message()};
    } catch (const EngineArgumentError &e) {
        return {QStringLiteral("EngineArgumentError"), e.message()};
    } catch (const EngineLoadError &e) {
        return {QStringLiteral("EngineLoadError"), QString::fromUtf8(e.what())};
    } catch (const std::exception &e) {
        return {QStringLiteral("std::exception"), QString::fromUtf8(e.what())};
    } catch (...) {
        return {QStringLiteral("unknown"), {}};
    }
}

// The calls inside do not recurse: for an exception_ptr argument the non-template overload is
// preferred over this equally good match.
template <typename Fn>
Failure failureOf(Fn &&fn) {
    try {
        std::forward<Fn>(fn)();
    } catch (...) {
        return failureOf(std::current_exception());
    }
    return failureOf(std::exception_ptr());
}

inline QString describe(const Failure &f) { return f.type + QLatin1Char('(') + f.message + QLatin1Char(')'); }

inline QByteArray whatText(const QByteArray &text) { return text; }
inline QByteArray whatText(const char *text) { return QByteArray(text); }
inline QByteArray whatText(const QString &text) { return text.toUtf8(); }

} // namespace gl::test

// QVERIFY2 with a description built at run time.
#define VERIFY_AT(condition, what) QVERIFY2(condition, ::gl::test::whatText(what).constData())

namespace gl::test {

} // namespace gl::test
