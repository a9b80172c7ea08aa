// Box and list allocators: every argument struct the host fills comes from here,
// zeroed, so a field the host leaves alone reads as null or zero.
#include "glimmerloom_engine.h"

#include <cstdlib>

namespace {

// Returns one zeroed T, or null when memory runs out. No constructor runs, so T has to be a plain
// C struct or number for which zero bytes are a valid value. The memory comes from calloc, so it
// has to be released with free.
template <typename T>
T *box() noexcept {
    return static_cast<T *>(std::calloc(1, sizeof(T)));
}

// Builds a list from two separate allocations, the header and its elements, so releasing it takes
// two calls to free, elements first. A length of 3 gives three zeroed elements and len 3; zero or
// a negative length gives a header with a null ptr and len 0, which is a valid empty list and not
// a failure.
template <typename List>
List *list(int32_t len) noexcept {
    auto *l = static_cast<List *>(std::calloc(1, sizeof(List)));
    if (!l) return nullptr;
    if (len > 0) {
        // The element type is taken from the struct's own ptr field, so one template serves each
        // list struct that has ptr and len. The cast to size_t is reached only for positive
        // lengths; a negative one would turn into a huge count.
        l->ptr = static_cast<decltype(l->ptr)>(std::calloc(static_cast<size_t>(len), sizeof(*l->ptr)));
        if (!l->ptr) {
            // Frees the header too, so the caller gets either a complete list or null, never a
            // header without its elements.
            std::free(l);
            return nullptr;
        }
        // Set only once the elements exist, so len never promises more than ptr holds.
        l->len = len;
    }
    return l;
}

} // namespace

extern "C" {

gl_audio_config *engine_cst_new_box_autoadd_audio_config(void) { return box<gl_audio_config>(); }
gl_color_modifier *engine_cst_new_box_autoadd_color_modifier(void) { return box<gl_color_modifier>(); }
gl_color_reference *engine_cst_new_box_autoadd_color_reference(void) { return box<gl_color_reference>(); }
gl_curve *engine_cst_new_box_autoadd_curve(void) { return box<gl_curve>(); }
gl_curve_parameters *engine_cst_new_box_autoadd_curve_parameters(void) { return box<gl_curve_parameters>(); }
gl_effect *engine_cst_new_box_autoadd_effect(void) { return box<gl_effect>(); }
gl_effect_color *engine_cst_new_box_autoadd_effect_color(void) { return box<gl_effect_color>(); }
gl_effect_color_scheme *engine_cst_new_box_autoadd_effect_color_scheme(void) { return box<gl_effect_color_scheme>(); }
gl_effect_item *engine_cst_new_box_autoadd_effect_item(void) { return box<gl_effect_item>(); }
gl_effect_mix *engine_cst_new_box_autoadd_effect_mix(void) { return box<gl_effect_mix>(); }
gl_effect_mix_item *engine_cst_new_box_autoadd_effect_mix_item(void) { return box<gl_effect_mix_item>(); }
gl_fixture_device *engine_cst_new_box_autoadd_fixture_device(void) { return box<gl_fixture_device>(); }
gl_fixture_result *engine_cst_new_box_autoadd_fixture_result(void) { return box<gl_fixture_result>(); }
gl_midi_binding *engine_cst_new_box_autoadd_midi_binding(void) { return box<gl_midi_binding>(); }
gl_midi_event *engine_cst_new_box_autoadd_midi_event(void) { return box<gl_midi_event>(); }
gl_midi_port_id *engine_cst_new_box_autoadd_midi_port_id(void) { return box<gl_midi_port_id>(); }
gl_rgb_color *engine_cst_new_box_autoadd_rgb_color(void) { return box<gl_rgb_color>(); }
gl_scene *engine_cst_new_box_autoadd_scene(void) { return box<gl_scene>(); }
gl_ui_config *engine_cst_new_box_autoadd_ui_config(void) { return box<gl_ui_config>(); }

// Takes the value along with the allocation, unlike the struct boxes, which come back zeroed to be
// filled in. A boxed 0 is still a non-null pointer, so it stays distinct from no value.
float *engine_cst_new_box_autoadd_f_32(float value) {
    auto *p = box<float>();
    if (p) *p = value;
    return p;
}

int64_t *engine_cst_new_box_autoadd_i_64(int64_t value) {
    auto *p = box<int64_t>();
    // A failed allocation skips the store and returns null.
    if (p) *p = value;
    return p;
}

// len counts elements, not bytes, here and in the list functions below.
gl_list_channel *engine_cst_new_list_channel(int32_t len) { return list<gl_list_channel>(len); }
gl_list_effect_color *engine_cst_new_list_effect_color(int32_t len) { return list<gl_list_effect_color>(len); }
gl_list_effect_parameter *engine_cst_new_list_effect_parameter(int32_t len) {
    return list<gl_list_effect_parameter>(len);
}
gl_list_key *engine_cst_new_list_key(int32_t len) { return list<gl_list_key>(len); }
gl_list_layer *engine_cst_new_list_layer(int32_t len) { return list<gl_list_layer>(len); }
gl_list_layer_transform *engine_cst_new_list_layer_transform(int32_t len) {
    return list<gl_list_layer_transform>(len);
}
gl_list_prim_i_64_strict *engine_cst_new_list_prim_i_64_strict(int32_t len) {
    return list<gl_list_prim_i_64_strict>(len);
}
gl_list_prim_u_8_strict *engine_cst_new_list_prim_u_8_strict(int32_t len) {
    return list<gl_list_prim_u_8_strict>(len);
}
gl_list_record_color_role_rgb_color *engine_cst_new_list_record_color_role_rgb_color(int32_t len) {
    return list<gl_list_record_color_role_rgb_color>(len);
}
gl_list_record_string_effect_mix *engine_cst_new_list_record_string_effect_mix(int32_t len) {
    return list<gl_list_record_string_effect_mix>(len);
}
gl_list_record_string_fixture_state *engine_cst_new_list_record_string_fixture_state(int32_t len) {
    return list<gl_list_record_string_fixture_state>(len);
}
gl_list_segment_definition *engine_cst_new_list_segment_definition(int32_t len) {
    return list<gl_list_segment_definition>(len);
}

} // extern "C"
