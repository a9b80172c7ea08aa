/*
 * Splits engine replies of the form [action, payload], turns failures into exceptions, and turns
 * exceptions back into text. decodeReplyMessage() calls readMessage() first and hands every action
 * but success to raiseFailure(), which picks the exception to throw. describeException() and
 * errorMessage() work on the other end, on a caught exception.
 */
#include "engine/call_handler.h"
#include "core/log.h"

#include <cstdio>

namespace gl {

ErrorDecoder engineCallErrorDecoder() {
    return [](const ReplyValue &payload) { return std::make_exception_ptr(EngineCallError(decode::text(payload))); };
}

namespace detail {

Message readMessage(const ReplyValue &message) {
    const auto &items = decode::array(message);
    if (items.empty()) throw EngineProtocolError(QStringLiteral("Unsupported message: an empty reply"));
    // The payload points into the reply, which must therefore outlive the Message. A reply with
    // the action alone leaves it null.
    return Message{decode::int64(items[0]), items.size() > 1 ? &items[1] : nullptr};
}

void raiseFailure(const Message &message, const ReplyValue &raw, const ErrorDecoder &decodeError) {
    static const ReplyValue kNull;
    const ReplyValue &payload = message.payload ? *message.payload : kNull;
    // Success has no case here: a caller must rule it out first, or it ends as an unsupported
    // message.
    switch (message.action) {
    case GL_ACTION_ERROR:
        // The decoder returns its exception instead of throwing it, hence the rethrow.
        if (decodeError) std::rethrow_exception(decodeError(payload));
        throw EngineProtocolError(
            QStringLiteral("An error reply arrived for a call that has no error decoder: %1").arg(raw.toDebugString()));
    case GL_ACTION_CLOSE_STREAM: throw EngineEndOfStream();
    case GL_ACTION_PANIC: throw EnginePanic(decode::text(payload));
    default: throw EngineProtocolError(QStringLiteral("Unsupported message (action=%1)").arg(message.action));
    }
}

void printUnobserved(const QString &what) {
    logError(QStringLiteral("Unhandled error of an engine call: ") + what);
}

} // namespace detail

QString describeException(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const EngineBridgeError &e) {
        return e.toString();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
    return {};
}

QString errorMessage(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const EngineBridgeError &e) {
        return e.message();
    } catch (...) {
        // Any other failure is described as the console would.
    }
    // Also reached for a null error, which gives an empty string.
    return describeException(error);
}

} // namespace gl
