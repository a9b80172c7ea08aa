#include "engine/engine_api.h"

#include <cstring>

namespace gl {

void EngineApiImplPlatform::throwAllocationFailure(const char *what) {
    throw EngineArgumentError(QStringLiteral("the engine library could not allocate %1").arg(QLatin1String(what)));
}

gl_text *EngineApiImplPlatform::cst_encode_String(const QString &value) {
    const QByteArray utf8 = value.toUtf8();
    auto *list = checked(wire_.engine_cst_new_list_prim_u_8_strict()(static_cast<int32_t>(utf8.size())), "a text");
    if (!utf8.isEmpty()) std::memcpy(list->ptr, utf8.constData(), static_cast<size_t>(utf8.size()));
    return list;
}

gl_text *EngineApiImplPlatform::cst_encode_opt_String(const std::optional<QString> &value) {
    return value ? cst_encode_String(*value) : nullptr;
}

gl_list_prim_i_64_strict *EngineApiImplPlatform::cst_encode_list_prim_i_64_strict(const std::vector<int64_t> &values) {
    auto *list =
        checked(wire_.engine_cst_new_list_prim_i_64_strict()(static_cast<int32_t>(values.size())), "an int64 list");
    if (!values.empty()) std::memcpy(list->ptr, values.data(), values.size() * sizeof(int64_t));
    return list;
}

int64_t *EngineApiImplPlatform::cst_encode_opt_box_autoadd_i_64(const std::optional<int64_t> &value) {
    return value ? checked(wire_.engine_cst_new_box_autoadd_i_64()(*value), "a boxed int64") : nullptr;
}

float *EngineApiImplPlatform::cst_encode_opt_box_autoadd_f_32(const std::optional<double> &value) {
    return value ? checked(wire_.engine_cst_new_box_autoadd_f_32()(cst_encode_f_32(*value)), "a boxed float")
                 : nullptr;
}

gl_ui_config *EngineApiImplPlatform::cst_encode_box_autoadd_ui_config(const UIConfig &value) {
    return boxed(wire_.engine_cst_new_box_autoadd_ui_config()(), "a UIConfig", value,
                 &EngineApiImplPlatform::cst_api_fill_to_wire_ui_config);
}

void EngineApiImplPlatform::cst_api_fill_to_wire_ui_config(const UIConfig &value, gl_ui_config *wire) {
    wire->window_width = cst_encode_f_32(value.windowWidth());
    wire->window_height = cst_encode_f_32(value.windowHeight());
}

// --- initialize, engine_status, app_events, ui, app_releases ---

QCoro::Task<void> EngineApiImpl::apiInitializeInitializeEngine() {
    return callAsync(unitCodec(engineCallErrorDecoder()), &EngineWire::engine_wire__initialize__initialize_engine);
}

QCoro::Task<void> EngineApiImpl::apiInitializeShutdownEngine() {
    return callAsync(unitCodec(), &EngineWire::engine_wire__initialize__shutdown_engine);
}

QCoro::Task<EngineStatus> EngineApiImpl::apiEngineStatusGetEngineStatus() {
    return callAsync(codecOf<EngineStatus>(decodeEngineStatus),
                     &EngineWire::engine_wire__engine_status__get_engine_status);
}

EngineStream<AppEvent> EngineApiImpl::apiAppEventsCreateAppEventStream() {
    return callStream(codecOf<AppEvent>(decodeAppEvent, engineCallErrorDecoder()),
                      &EngineWire::engine_wire__app_events__create_app_event_stream);
}

QCoro::Task<UIConfig> EngineApiImpl::apiUiUiConfigRead() {
    return callAsync(codecOf<UIConfig>(UIConfig::decode), &EngineWire::engine_wire__ui__ui_config_read);
}

QCoro::Task<void> EngineApiImpl::apiUiUiConfigWrite(const UIConfig &that) {
    return callAsync(unitCodec(engineCallErrorDecoder()), &EngineWire::engine_wire__ui__ui_config_write, that);
}

QCoro::Task<bool> EngineApiImpl::apiAppReleasesIsNewRelease() {
    return callAsync(codecOf<bool>(decode::boolean, engineCallErrorDecoder()),
                     &EngineWire::engine_wire__app_releases__is_new_release);
}

QCoro::Task<QString> EngineApiImpl::apiAppReleasesGetLatestReleaseVersion() {
    return callAsync(codecOf<QString>(decode::text, engineCallErrorDecoder()),
                     &EngineWire::engine_wire__app_releases__get_latest_release_version);
}

QCoro::Task<QString> EngineApiImpl::apiAppReleasesGetNewReleaseNotes() {
    return callAsync(codecOf<QString>(decode::text, engineCallErrorDecoder()),
                     &EngineWire::engine_wire__app_releases__get_new_release_notes);
}

QCoro::Task<void> EngineApiImpl::apiAppReleasesAcknowledgeRelease() {
    return callAsync(unitCodec(engineCallErrorDecoder()), &EngineWire::engine_wire__app_releases__acknowledge_release);
}

} // namespace gl
