/*
 * Copies texts, lists and optional numbers into memory from the engine's allocator, and defines
 * the EngineApiImpl methods of the five modules included at the end. Each allocation passes
 * through checked, which throws on null and otherwise hands the pointer to the arena, if there is
 * one.
 */
#include "engine/engine_api.h"

#include <cstring>

namespace gl {

void EngineApiImplPlatform::throwAllocationFailure(const char *what) {
    throw EngineArgumentError(QStringLiteral("the engine library could not allocate %1").arg(QLatin1String(what)));
}

gl_text *EngineApiImplPlatform::cst_encode_String(const QString &value) {
    const QByteArray utf8 = value.toUtf8();
    auto *list = checked(wire_.engine_cst_new_list_prim_u_8_strict()(static_cast<int32_t>(utf8.size())), "a text");
    // The length is the UTF-8 byte count, not the QString's: "é" is one QChar but two bytes. An
    // empty text still gets a list, of length 0.
    if (!utf8.isEmpty()) std::memcpy(list->ptr, utf8.constData(), static_cast<size_t>(utf8.size()));
    return list;
}

// No value becomes a null pointer, which stays distinct from an empty text.
gl_text *EngineApiImplPlatform::cst_encode_opt_String(const std::optional<QString> &value) {
    return value ? cst_encode_String(*value) : nullptr;
}

gl_list_prim_i_64_strict *EngineApiImplPlatform::cst_encode_list_prim_i_64_strict(const std::vector<int64_t> &values) {
    auto *list =
        checked(wire_.engine_cst_new_list_prim_i_64_strict()(static_cast<int32_t>(values.size())), "an int64 list");
    // memcpy counts bytes, so three values copy 24.
    if (!values.empty()) std::memcpy(list->ptr, values.data(), values.size() * sizeof(int64_t));
    return list;
}

int64_t *EngineApiImplPlatform::cst_encode_opt_box_autoadd_i_64(const std::optional<int64_t> &value) {
    return value ? checked(wire_.engine_cst_new_box_autoadd_i_64()(*value), "a boxed int64") : nullptr;
}

float *EngineApiImplPlatform::cst_encode_opt_box_autoadd_f_32(const std::optional<double> &value) {
    // The double is narrowed to float before it is boxed.
    return value ? checked(wire_.engine_cst_new_box_autoadd_f_32()(cst_encode_f_32(*value)), "a boxed float")
                 : nullptr;
}

void EngineApiImplPlatform::cst_api_fill_to_wire_ui_config(const UIConfig &value, gl_ui_config *wire) {
    wire->window_width = cst_encode_f_32(value.windowWidth());
    wire->window_height = cst_encode_f_32(value.windowHeight());
}

// --- initialize, engine_status, app_events, ui, app_releases ---

#define GL_API_METHOD GL_API_DEFINITION
#include "engine/api/initialize.calls.inc"
#include "engine/api/engine_status.calls.inc"
#include "engine/api/app_events.calls.inc"
#include "engine/api/ui.calls.inc"
#include "engine/api/app_releases.calls.inc"
#undef GL_API_METHOD

} // namespace gl
