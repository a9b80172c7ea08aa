// The engine functions: EngineApi is their interface, one method per call entry
// point; EngineApiImpl builds each call's codec and step and hands them to the
// call handler; EngineApiImplPlatform holds the encoders of every value type.
#pragma once

#include "engine/api/initialize.h"
#include "engine/api/engine_status.h"
#include "engine/api/app_events.h"
#include "engine/api/ui.h"
#include "engine/api/app_releases.h"
#include "engine/api/scene.h"
#include "engine/api/fixture_state.h"
#include "engine/api/effect_mix.h"
#include "engine/api/effect.h"
#include "engine/api/effect_parameter.h"
#include "engine/api/transform.h"
#include "engine/api/audio.h"
#include "engine/api/audio_levels.h"
#include "engine/api/signal_data.h"
#include "engine/api/effect_color.h"
#include "engine/api/midi.h"
#include "engine/api/fixture.h"
#include "engine/api/fixture_device.h"
#include "engine/api/fixture_discovery.h"
#include "engine/api/fixture_preview.h"
#include "engine/call_handler.h"
#include "engine/engine_stream.h"
#include "engine/engine_wire.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>
#include <type_traits>
#include <vector>

namespace gl {

// Each module declares its calls once, in engine/api/<module>.calls.inc, and its
// encoders in engine/api/<module>.encoders.inc; the includes below expand them
// into the three classes.
class EngineApi {
public:
    virtual ~EngineApi() = default;

#define GL_API_METHOD(result, name, parameters, arguments, ...) virtual result name parameters = 0;
#include "engine/api/initialize.calls.inc"
#include "engine/api/engine_status.calls.inc"
#include "engine/api/app_events.calls.inc"
#include "engine/api/ui.calls.inc"
#include "engine/api/app_releases.calls.inc"
#include "engine/api/scene.calls.inc"
#include "engine/api/fixture_state.calls.inc"
#include "engine/api/effect_mix.calls.inc"
#include "engine/api/effect.calls.inc"
#include "engine/api/effect_parameter.calls.inc"
#include "engine/api/transform.calls.inc"
#include "engine/api/audio.calls.inc"
#include "engine/api/audio_levels.calls.inc"
#include "engine/api/signal_data.calls.inc"
#include "engine/api/effect_color.calls.inc"
#include "engine/api/midi.calls.inc"
#include "engine/api/fixture.calls.inc"
#include "engine/api/fixture_device.calls.inc"
#include "engine/api/fixture_discovery.calls.inc"
#include "engine/api/fixture_preview.calls.inc"
#undef GL_API_METHOD
};

// A record's box, one row of its module's .encoders.inc: cst_encode_box_autoadd_<name> fills a box from the
// engine's allocator with cst_api_fill_to_wire_<name>, and encode() gives it as a call's argument; `what` names
// the record when the allocation fails.
#define GL_API_BOX(name, Record, what)                                                                                 \
    gl_##name *cst_encode_box_autoadd_##name(const Record &value) {                                                    \
        return boxed(wire_.engine_cst_new_box_autoadd_##name()(), what, value,                                         \
                     &EngineApiImplPlatform::cst_api_fill_to_wire_##name);                                             \
    }                                                                                                                  \
    gl_##name *encode(const Record &value) { return cst_encode_box_autoadd_##name(value); }

// A list, one row of a module's .encoders.inc: cst_encode_list_<name> takes a list from the engine's allocator
// and fills each element in place with cst_api_fill_to_wire_<name>.
#define GL_API_LIST(name, Items, what)                                                                                 \
    gl_list_##name *cst_encode_list_##name(const Items &value) {                                                       \
        auto *list = checked(wire_.engine_cst_new_list_##name()(static_cast<int32_t>(value.size())), what);            \
        size_t i = 0;                                                                                                  \
        for (const auto &item : value) cst_api_fill_to_wire_##name(item, &list->ptr[i++]);                             \
        return list;                                                                                                   \
    }

class EngineApiImplPlatform {
public:
    // Without an arena (a test filling structs), what the encoders allocate is the caller's.
    explicit EngineApiImplPlatform(EngineWire &wire, ArgumentArena *arguments = nullptr)
        : wire_(wire), arguments_(arguments) {}

    EngineWire &wire() { return wire_; }

    // Parameters and fields: engine memory, filled in place.
    gl_text *cst_encode_String(const QString &value);
    gl_text *cst_encode_opt_String(const std::optional<QString> &value);
    gl_list_prim_i_64_strict *cst_encode_list_prim_i_64_strict(const std::vector<int64_t> &values);
    int64_t *cst_encode_opt_box_autoadd_i_64(const std::optional<int64_t> &value);
    float *cst_encode_opt_box_autoadd_f_32(const std::optional<double> &value);

    // One encoder serves every enum: its index in declaration order.
    template <typename E>
    static int32_t cst_encode_enum(E value) {
        return static_cast<int32_t>(value);
    }
    static float cst_encode_f_32(double value) { return static_cast<float>(value); }
    static uint8_t cst_encode_u_8(int64_t value) { return static_cast<uint8_t>(value); }
    static uint16_t cst_encode_u_16(int64_t value) { return static_cast<uint16_t>(value); }
    static int32_t cst_encode_i_32(int64_t value) { return static_cast<int32_t>(value); }
    static uint32_t cst_encode_u_32(int64_t value) { return static_cast<uint32_t>(value); }

    // A call's argument as its entry point takes it: texts, lists and records in engine memory
    // (each record in a box, by the encode of its module below), numbers as the call narrowed them.
    gl_text *encode(const QString &value) { return cst_encode_String(value); }
    gl_list_prim_i_64_strict *encode(const std::vector<int64_t> &values) {
        return cst_encode_list_prim_i_64_strict(values);
    }
    template <typename T>
        requires std::is_arithmetic_v<T>
    static T encode(T value) {
        return value;
    }

#include "engine/api/initialize.encoders.inc"
#include "engine/api/engine_status.encoders.inc"
#include "engine/api/app_events.encoders.inc"
#include "engine/api/ui.encoders.inc"
#include "engine/api/app_releases.encoders.inc"
#include "engine/api/scene.encoders.inc"
#include "engine/api/fixture_state.encoders.inc"
#include "engine/api/effect_mix.encoders.inc"
#include "engine/api/effect.encoders.inc"
#include "engine/api/effect_parameter.encoders.inc"
#include "engine/api/transform.encoders.inc"
#include "engine/api/audio.encoders.inc"
#include "engine/api/audio_levels.encoders.inc"
#include "engine/api/signal_data.encoders.inc"
#include "engine/api/effect_color.encoders.inc"
#include "engine/api/midi.encoders.inc"
#include "engine/api/fixture.encoders.inc"
#include "engine/api/fixture_device.encoders.inc"
#include "engine/api/fixture_discovery.encoders.inc"
#include "engine/api/fixture_preview.encoders.inc"
#undef GL_API_BOX
#undef GL_API_LIST

protected:
    // A failed allocation cannot be sent; what a step allocated goes back if it fails later.
    template <typename P>
    P *checked(P *p, const char *what) {
        if (!p) throwAllocationFailure(what);
        if (arguments_) {
            if constexpr (requires { p->ptr; }) arguments_->hold(p->ptr); // a list's elements
            arguments_->hold(p);
        }
        return p;
    }
    [[noreturn]] static void throwAllocationFailure(const char *what);

    // A record's box from the engine's allocator, filled in place.
    template <typename Wire, typename Value>
    Wire *boxed(Wire *box, const char *what, const Value &value,
                void (EngineApiImplPlatform::*fill)(const Value &, Wire *)) {
        (this->*fill)(value, checked(box, what));
        return box;
    }

    EngineWire &wire_;
    ArgumentArena *arguments_;
};

class EngineApiImpl : public EngineApi, public EngineApiImplPlatform {
public:
    EngineApiImpl(CallHandler &handler, EngineWire &wire)
        : EngineApiImplPlatform(wire, &handler.arguments()), handler_(handler) {}

    CallHandler &handler() { return handler_; }

#define GL_API_METHOD(result, name, parameters, arguments, ...) result name parameters override;
#include "engine/api/initialize.calls.inc"
#include "engine/api/engine_status.calls.inc"
#include "engine/api/app_events.calls.inc"
#include "engine/api/ui.calls.inc"
#include "engine/api/app_releases.calls.inc"
#include "engine/api/scene.calls.inc"
#include "engine/api/fixture_state.calls.inc"
#include "engine/api/effect_mix.calls.inc"
#include "engine/api/effect.calls.inc"
#include "engine/api/effect_parameter.calls.inc"
#include "engine/api/transform.calls.inc"
#include "engine/api/audio.calls.inc"
#include "engine/api/audio_levels.calls.inc"
#include "engine/api/signal_data.calls.inc"
#include "engine/api/effect_color.calls.inc"
#include "engine/api/midi.calls.inc"
#include "engine/api/fixture.calls.inc"
#include "engine/api/fixture_device.calls.inc"
#include "engine/api/fixture_discovery.calls.inc"
#include "engine/api/fixture_preview.calls.inc"
#undef GL_API_METHOD

private:
    // The step of a plain call: the entry point, then the reply port and each argument as encode()
    // gives it (a sync call has no port).
    template <typename T, typename Entry, typename... Args>
    QCoro::Task<T> callAsync(Codec<T> codec, Entry entry, const Args &...args) {
        return handler_.executeAsync(std::move(codec),
                                     [&](int64_t port) { (wire_.*entry)()(port, encode(args)...); });
    }
    template <typename T, typename Entry, typename... Args>
    T callSync(const Codec<T> &codec, Entry entry, const Args &...args) {
        return handler_.executeSync(codec, [&] { return (wire_.*entry)()(encode(args)...); });
    }
    // A stream's entry point takes the port of the call's own reply, then the items' port as text.
    template <typename T, typename Entry>
    EngineStream<T> callStream(Codec<T> itemCodec, Entry entry, ErrorDecoder callErrorDecoder = {}) {
        return handler_.executeStream(
            std::move(itemCodec),
            [&](int64_t port, const QByteArray &sink) {
                (wire_.*entry)()(port, cst_encode_String(QString::fromLatin1(sink)));
            },
            std::move(callErrorDecoder));
    }

    CallHandler &handler_;
};

// A row of a .calls.inc that names its step, codec and entry point, defined: the step called with
// the codec, the entry point and the row's arguments. Rows without them define nothing here.
#define GL_API_DEFINITION(result, name, parameters, arguments, ...)                                                    \
    __VA_OPT__(GL_API_CALL_BODY(result, name, parameters, arguments, __VA_ARGS__))
#define GL_API_CALL_BODY(result, name, parameters, arguments, step, codec, entry)                                      \
    result EngineApiImpl::name parameters {                                                                            \
        return step(codec, &EngineWire::engine_wire__##entry GL_API_ARGUMENTS arguments);                              \
    }
#define GL_API_ARGUMENTS(...) __VA_OPT__(, ) __VA_ARGS__

} // namespace gl
