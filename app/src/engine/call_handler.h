// The three call kinds. A call step encodes the arguments and calls the entry
// point; the handler gives the caller a task (async), the value (sync) or a
// stream whose items come from their own port.
#pragma once

#include "engine/argument_arena.h"
#include "engine/decoders.h"
#include "engine/engine_errors.h"
#include "engine/engine_stream.h"
#include "engine/port_registry.h"

#include <QByteArray>
#include <qcoro/qcorotask.h>

#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace gl {

using ErrorDecoder = std::function<std::exception_ptr(const ReplyValue &)>;

template <typename T>
struct Codec {
    std::function<T(const ReplyValue &)> decodeSuccess;
    ErrorDecoder decodeError; // empty: the call has no error decoder
};

// The error decoder of calls whose failures are EngineCallError.
ErrorDecoder engineCallErrorDecoder();

// An error reply arrived for a call without an error decoder, or an unknown action.
class EngineProtocolError : public EngineBridgeError {
public:
    using EngineBridgeError::EngineBridgeError;
};

namespace detail {

struct Message {
    int64_t action;
    const ReplyValue *payload; // null when the message carries none
};
Message readMessage(const ReplyValue &message);
[[noreturn]] void raiseFailure(const Message &message, const ReplyValue &raw, const ErrorDecoder &decodeError);

class PendingReply {
public:
    void complete(Delivery &&delivery) {
        result_ = std::move(delivery);
        if (waiter_) std::exchange(waiter_, {}).resume();
    }
    // Holds no count: the awaiting coroutine owns the reply through its parameter, so an
    // awaiter destroyed twice (GCC 12 does that to co_await temporaries) costs nothing.
    struct Awaiter {
        PendingReply *pending;
        bool await_ready() const noexcept { return pending->result_.has_value(); }
        void await_suspend(std::coroutine_handle<> h) noexcept { pending->waiter_ = h; }
        Delivery await_resume() { return std::move(*pending->result_); }
    };

private:
    std::optional<Delivery> result_;
    std::coroutine_handle<> waiter_;
};

void printUnobserved(const QString &what);

} // namespace detail

// Decodes a reply message [action, payload] with a codec.
template <typename T>
T decodeReplyMessage(const ReplyValue &raw, const Codec<T> &codec) {
    const detail::Message message = detail::readMessage(raw);
    if (message.action != GL_ACTION_SUCCESS) detail::raiseFailure(message, raw, codec.decodeError);
    static const ReplyValue kNull;
    const ReplyValue &payload = message.payload ? *message.payload : kNull;
    if constexpr (std::is_void_v<T>) {
        if (codec.decodeSuccess) codec.decodeSuccess(payload);
    } else {
        return codec.decodeSuccess(payload);
    }
}

namespace detail {
template <typename T>
QCoro::Task<T> awaitReply(std::shared_ptr<PendingReply> pending, Codec<T> codec) {
    // A named awaiter: GCC 12 destroys a temporary awaiter of a co_await twice.
    PendingReply::Awaiter awaiter{pending.get()};
    Delivery delivery = co_await awaiter;
    if (delivery.conversionError) std::rethrow_exception(delivery.conversionError);
    if constexpr (std::is_void_v<T>) {
        decodeReplyMessage(delivery.value, codec);
        co_return;
    } else {
        co_return decodeReplyMessage(delivery.value, codec);
    }
}
} // namespace detail

using AsyncStep = std::function<void(int64_t port)>;
using SyncStep = std::function<gl_reply_object *()>;
using StreamStep = std::function<void(int64_t port, const QByteArray &sink)>;

class CallHandler {
public:
    using FreeSyncReply = std::function<void(gl_reply_object *)>;
    explicit CallHandler(std::function<FreeSyncReply()> freeSyncReply) : freeSyncReply_(std::move(freeSyncReply)) {}

    // What the steps' encoders allocate; given back when a step fails before its entry point.
    ArgumentArena &arguments() { return arguments_; }

    // Runs the step at once; a failing step raises here, before any reply is awaited.
    template <typename T>
    QCoro::Task<T> executeAsync(Codec<T> codec, const AsyncStep &step) {
        auto pending = std::make_shared<detail::PendingReply>();
        auto &registry = PortRegistry::instance();
        const int64_t port = registry.openSingle([pending](Delivery &&d) { pending->complete(std::move(d)); });
        try {
            ArgumentArena::Step arguments(arguments_);
            step(port);
            arguments.handedOver();
        } catch (...) {
            registry.close(port);
            throw;
        }
        return detail::awaitReply<T>(std::move(pending), std::move(codec));
    }

    template <typename T>
    T executeSync(const Codec<T> &codec, const SyncStep &step) {
        gl_reply_object *raw = nullptr;
        FreeSyncReply freeReply;
        try {
            freeReply = freeSyncReply_();
            ArgumentArena::Step arguments(arguments_);
            raw = step();
            arguments.handedOver();
        } catch (const EngineBridgeError &) {
            throw;
        } catch (const std::exception &e) {
            throw EnginePanic(QStringLiteral("EXECUTE_SYNC_ABORT %1 ").arg(QString::fromUtf8(e.what())));
        } catch (...) {
            throw EnginePanic(QStringLiteral("EXECUTE_SYNC_ABORT unknown failure "));
        }
        if (!raw) throw EnginePanic(QStringLiteral("EXECUTE_SYNC_ABORT the engine returned no reply "));
        ReplyValue value;
        try {
            value = convertReplyObject(raw);
        } catch (...) {
            freeReply(raw);
            throw;
        }
        freeReply(raw);
        return decodeReplyMessage(value, codec);
    }

    // The call's own reply is not awaited: a failure of it only reaches the console.
    template <typename T>
    EngineStream<T> executeStream(Codec<T> itemCodec, const StreamStep &step, ErrorDecoder callErrorDecoder = {}) {
        auto &registry = PortRegistry::instance();
        auto state = std::make_shared<typename EngineStream<T>::State>();
        const int64_t callPort = registry.openSingle([callErrorDecoder](Delivery &&d) {
            try {
                if (d.conversionError) std::rethrow_exception(d.conversionError);
                decodeReplyMessage<void>(d.value, Codec<void>{{}, callErrorDecoder});
            } catch (...) {
                detail::printUnobserved(describeException(std::current_exception()));
            }
        });
        const int64_t streamPort = registry.openStream([state, itemCodec](Delivery &&d) {
            deliverStreamMessage(*state, itemCodec, d);
        });
        state->onEnd = [streamPort] { PortRegistry::instance().close(streamPort); };
        state->port = streamPort;
        try {
            ArgumentArena::Step arguments(arguments_);
            step(callPort, QByteArray::number(static_cast<qlonglong>(streamPort)));
            arguments.handedOver();
        } catch (...) {
            registry.close(callPort);
            registry.close(streamPort);
            throw;
        }
        return EngineStream<T>(state);
    }

private:
    template <typename T>
    static void deliverStreamMessage(typename EngineStream<T>::State &state, const Codec<T> &codec, const Delivery &d) {
        if (state.ended()) return;
        try {
            if (d.conversionError) std::rethrow_exception(d.conversionError);
            const detail::Message message = detail::readMessage(d.value);
            if (message.action == GL_ACTION_CLOSE_STREAM) {
                state.close();
                return;
            }
            state.add(decodeReplyMessage(d.value, codec));
        } catch (...) {
            state.addError(std::current_exception());
        }
    }

    std::function<FreeSyncReply()> freeSyncReply_;
    ArgumentArena arguments_;
};

// Codec helpers.
template <typename T>
Codec<T> codecOf(std::function<T(const ReplyValue &)> decode, ErrorDecoder error = {}) {
    return Codec<T>{std::move(decode), std::move(error)};
}
inline Codec<void> unitCodec(ErrorDecoder error = {}) { return Codec<void>{{}, std::move(error)}; }
template <typename T>
Codec<std::vector<T>> listCodecOf(T (*decodeItem)(const ReplyValue &), ErrorDecoder error = {}) {
    return codecOf<std::vector<T>>([decodeItem](const ReplyValue &v) { return decode::list(v, decodeItem); },
                                   std::move(error));
}

} // namespace gl
