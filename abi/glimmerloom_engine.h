/*
 * GlimmerLoom engine library: the C ABI shared by the application's bridge and
 * the engine library. Every struct here is filled by one side and read by the
 * other, so each size and offset is pinned. Changing this file changes the
 * content hash both sides are built with.
 */
#ifndef GLIMMERLOOM_ENGINE_H
#define GLIMMERLOOM_ENGINE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define GL_STATIC_ASSERT static_assert
extern "C" {
#else
#define GL_STATIC_ASSERT _Static_assert
#endif

#if defined(_WIN32)
#if defined(GL_ENGINE_BUILDING)
#define GL_ENGINE_API __declspec(dllexport)
#else
#define GL_ENGINE_API __declspec(dllimport)
#endif
#else
#define GL_ENGINE_API __attribute__((visibility("default")))
#endif

#define GL_PIN(type, field, offset) GL_STATIC_ASSERT(offsetof(type, field) == (offset), #type "." #field)
#define GL_SIZE(type, size) GL_STATIC_ASSERT(sizeof(type) == (size), "sizeof " #type)

/* ------------------------------------------------------------------ replies */

enum gl_reply_kind {
    GL_REPLY_NULL = 0,
    GL_REPLY_BOOL = 1,
    GL_REPLY_INT32 = 2,
    GL_REPLY_INT64 = 3,
    GL_REPLY_DOUBLE = 4,
    GL_REPLY_STRING = 5,
    GL_REPLY_ARRAY = 6,
    GL_REPLY_TYPED_DATA = 7,
    GL_REPLY_EXTERNAL_TYPED_DATA = 8
};

enum gl_typed_data_kind {
    GL_TYPED_BYTES = 0,
    GL_TYPED_INT8 = 1,
    GL_TYPED_UINT8 = 2,
    GL_TYPED_INT16 = 4,
    GL_TYPED_UINT16 = 5,
    GL_TYPED_INT32 = 6,
    GL_TYPED_UINT32 = 7,
    GL_TYPED_INT64 = 8,
    GL_TYPED_UINT64 = 9,
    GL_TYPED_FLOAT32 = 10,
    GL_TYPED_FLOAT64 = 11
};

/* Bytes of one element of typed data of this kind; 0 for a number that names no kind. The
 * engine never builds typed data of such a number; the bridge refuses it. */
static inline size_t gl_typed_element_size(int32_t kind) {
    switch (kind) {
    case GL_TYPED_BYTES:
    case GL_TYPED_INT8:
    case GL_TYPED_UINT8: return 1;
    case GL_TYPED_INT16:
    case GL_TYPED_UINT16: return 2;
    case GL_TYPED_INT32:
    case GL_TYPED_UINT32:
    case GL_TYPED_FLOAT32: return 4;
    case GL_TYPED_INT64:
    case GL_TYPED_UINT64:
    case GL_TYPED_FLOAT64: return 8;
    default: return 0;
    }
}

/* Actions of a reply message [action, payload]. */
enum gl_reply_action { GL_ACTION_SUCCESS = 0, GL_ACTION_ERROR = 1, GL_ACTION_CLOSE_STREAM = 2, GL_ACTION_PANIC = 3 };

typedef void (*gl_release_callback)(intptr_t length, void *peer);

typedef struct gl_reply_object gl_reply_object;
struct gl_reply_object {
    int32_t kind;
    union {
        uint8_t as_bool;
        int32_t as_int32;
        int64_t as_int64;
        double as_double;
        char *as_string;
        struct {
            int64_t length;
            gl_reply_object **values;
        } as_array;
        struct {
            int32_t type;
            int64_t length;
            uint8_t *values;
        } as_typed_data;
        struct {
            int32_t type;
            int64_t length;
            uint8_t *data;
            void *peer;
            gl_release_callback callback;
        } as_external_typed_data;
    } value;
};
GL_SIZE(gl_reply_object, 48);
GL_PIN(gl_reply_object, value, 8);
GL_PIN(gl_reply_object, value.as_array.length, 8);
GL_PIN(gl_reply_object, value.as_array.values, 16);
GL_PIN(gl_reply_object, value.as_typed_data.type, 8);
GL_PIN(gl_reply_object, value.as_typed_data.length, 16);
GL_PIN(gl_reply_object, value.as_typed_data.values, 24);
GL_PIN(gl_reply_object, value.as_external_typed_data.peer, 32);
GL_PIN(gl_reply_object, value.as_external_typed_data.callback, 40);

typedef bool (*gl_post_function)(int64_t port, gl_reply_object *reply);
typedef void (*gl_shutdown_callback)(void *unused);

/* The host's native API data handed over by engine_init_api_table. */
typedef struct gl_host_api {
    uint32_t size;    /* sizeof(gl_host_api) on the host */
    uint32_t version; /* GL_HOST_API_VERSION */
    gl_post_function post;
} gl_host_api;
#define GL_HOST_API_VERSION 1u

/* -------------------------------------------------------------- list structs */

#define GL_LIST(name, element)                                                                                         \
    typedef struct name {                                                                                              \
        element *ptr;                                                                                                  \
        int32_t len;                                                                                                   \
    } name;                                                                                                            \
    GL_SIZE(name, 16);                                                                                                 \
    GL_PIN(name, len, 8)

GL_LIST(gl_list_prim_u_8_strict, uint8_t);
GL_LIST(gl_list_prim_i_64_strict, int64_t);

/* A text is a byte list of UTF-8 without terminator. */
typedef gl_list_prim_u_8_strict gl_text;

/* ------------------------------------------------------------------- records */

typedef struct gl_ui_config {
    float window_width;
    float window_height;
} gl_ui_config;
GL_SIZE(gl_ui_config, 8);
GL_PIN(gl_ui_config, window_height, 4);

typedef struct gl_rgb_color {
    uint8_t r;
    uint8_t g;
    uint8_t b;
} gl_rgb_color;
GL_SIZE(gl_rgb_color, 3);

typedef struct gl_color_modifier {
    float *brightness;
    float *saturation;
    float *hue;
} gl_color_modifier;
GL_SIZE(gl_color_modifier, 24);
GL_PIN(gl_color_modifier, saturation, 8);
GL_PIN(gl_color_modifier, hue, 16);

typedef struct gl_color_reference {
    int32_t role;
    gl_color_modifier *modifier;
} gl_color_reference;
GL_SIZE(gl_color_reference, 16);
GL_PIN(gl_color_reference, modifier, 8);

typedef struct gl_effect_color {
    int32_t tag; /* 0 rgbColor, 1 colorReference */
    union {
        gl_rgb_color *rgb_color;
        gl_color_reference *color_reference;
    } field0;
} gl_effect_color;
GL_SIZE(gl_effect_color, 16);
GL_PIN(gl_effect_color, field0, 8);
GL_LIST(gl_list_effect_color, gl_effect_color);

typedef struct gl_record_color_role_rgb_color {
    int32_t role;
    gl_rgb_color color;
} gl_record_color_role_rgb_color;
GL_SIZE(gl_record_color_role_rgb_color, 8);
GL_PIN(gl_record_color_role_rgb_color, color, 4);
GL_LIST(gl_list_record_color_role_rgb_color, gl_record_color_role_rgb_color);

typedef struct gl_effect_color_scheme {
    gl_text *id;
    gl_text *name;
    gl_list_record_color_role_rgb_color *roles;
} gl_effect_color_scheme;
GL_SIZE(gl_effect_color_scheme, 24);
GL_PIN(gl_effect_color_scheme, name, 8);
GL_PIN(gl_effect_color_scheme, roles, 16);

typedef struct gl_effect_parameter {
    int32_t tag; /* 0 color, 1 palette, 2 float, 3 integer, 4 boolean */
    gl_text *name;
    union {
        gl_effect_color *color;
        gl_list_effect_color *palette;
        struct {
            float value;
            float min;
            float max;
        } float_;
        struct {
            int32_t value;
            int32_t min;
            int32_t max;
        } integer;
        uint8_t boolean;
    } payload;
} gl_effect_parameter;
GL_SIZE(gl_effect_parameter, 32);
GL_PIN(gl_effect_parameter, name, 8);
GL_PIN(gl_effect_parameter, payload, 16);
GL_PIN(gl_effect_parameter, payload.float_.min, 20);
GL_PIN(gl_effect_parameter, payload.float_.max, 24);
GL_PIN(gl_effect_parameter, payload.integer.max, 24);
GL_LIST(gl_list_effect_parameter, gl_effect_parameter);

typedef struct gl_effect {
    gl_text *id;
    gl_text *embedded_from; /* null when absent */
    gl_text *name;
    int32_t runtime; /* EffectRuntime index */
    gl_text *source;
    gl_list_effect_parameter *parameters;
} gl_effect;
GL_SIZE(gl_effect, 48);
GL_PIN(gl_effect, embedded_from, 8);
GL_PIN(gl_effect, name, 16);
GL_PIN(gl_effect, runtime, 24);
GL_PIN(gl_effect, source, 32);
GL_PIN(gl_effect, parameters, 40);

typedef struct gl_effect_item {
    gl_text *id;
    gl_text *name;
    uint8_t flag;
    int64_t first_time;  /* microseconds since the epoch, UTC */
    int64_t second_time; /* microseconds since the epoch, UTC */
} gl_effect_item;
GL_SIZE(gl_effect_item, 40);
GL_PIN(gl_effect_item, flag, 16);
GL_PIN(gl_effect_item, first_time, 24);
GL_PIN(gl_effect_item, second_time, 32);

typedef struct gl_interpolation {
    int32_t tag; /* 0 step, 1 linear, 2 cosine, 3 catmullRom, 4 bezier, 5 strokeBezier */
    double field0;
    double field1;
} gl_interpolation;
GL_SIZE(gl_interpolation, 24);
GL_PIN(gl_interpolation, field0, 8);
GL_PIN(gl_interpolation, field1, 16);

typedef struct gl_key {
    double t;
    double value;
    gl_interpolation interpolation;
} gl_key;
GL_SIZE(gl_key, 40);
GL_PIN(gl_key, value, 8);
GL_PIN(gl_key, interpolation, 16);
GL_LIST(gl_list_key, gl_key);

typedef struct gl_curve {
    gl_list_key *field0;
} gl_curve;
GL_SIZE(gl_curve, 8);

typedef struct gl_curve_parameters {
    int32_t tag; /* 0 custom, 1 lowPass, 2 highPass, 3 bandPass */
    /* lowPass/highPass: frequency, width, min, max;
       bandPass: frequencyA, widthA, frequencyB, widthB, min, max */
    double fields[6];
} gl_curve_parameters;
GL_SIZE(gl_curve_parameters, 56);
GL_PIN(gl_curve_parameters, fields, 8);

typedef struct gl_binding {
    int32_t tag;    /* 0 beat, 1 downbeat, 2..5 eq bands, 6..9 band sums */
    int32_t option; /* EqBindingOption index, tags 2 to 5 only */
} gl_binding;
GL_SIZE(gl_binding, 8);
GL_PIN(gl_binding, option, 4);

typedef struct gl_layer_transform {
    gl_curve curve;
    gl_curve_parameters curve_parameters;
    gl_binding binding;
    int32_t target; /* Target index */
} gl_layer_transform;
GL_SIZE(gl_layer_transform, 80);
GL_PIN(gl_layer_transform, curve_parameters, 8);
GL_PIN(gl_layer_transform, binding, 64);
GL_PIN(gl_layer_transform, target, 72);
GL_LIST(gl_list_layer_transform, gl_layer_transform);

typedef struct gl_layer {
    gl_text *name;
    gl_effect *effect; /* null when absent */
    gl_list_layer_transform *transforms;
    int32_t blend; /* Blend index */
} gl_layer;
GL_SIZE(gl_layer, 32);
GL_PIN(gl_layer, effect, 8);
GL_PIN(gl_layer, transforms, 16);
GL_PIN(gl_layer, blend, 24);
GL_LIST(gl_list_layer, gl_layer);

typedef struct gl_effect_mix {
    gl_text *id;
    gl_text *name;
    gl_list_layer *layers;
    int64_t *scene_id;   /* boxed, null when absent */
    gl_text *fixture_id; /* null when absent */
} gl_effect_mix;
GL_SIZE(gl_effect_mix, 40);
GL_PIN(gl_effect_mix, layers, 16);
GL_PIN(gl_effect_mix, scene_id, 24);
GL_PIN(gl_effect_mix, fixture_id, 32);

typedef struct gl_effect_mix_item {
    gl_text *id;
    gl_text *name;
    int64_t first_time;
    int64_t second_time;
} gl_effect_mix_item;
GL_SIZE(gl_effect_mix_item, 32);
GL_PIN(gl_effect_mix_item, first_time, 16);
GL_PIN(gl_effect_mix_item, second_time, 24);

typedef struct gl_fixture_state {
    gl_text *effect_mix_id; /* null when absent */
    float brightness;
    uint8_t is_on;
} gl_fixture_state;
GL_SIZE(gl_fixture_state, 16);
GL_PIN(gl_fixture_state, brightness, 8);
GL_PIN(gl_fixture_state, is_on, 12);

typedef struct gl_record_string_fixture_state {
    gl_text *key;
    gl_fixture_state value;
} gl_record_string_fixture_state;
GL_SIZE(gl_record_string_fixture_state, 24);
GL_PIN(gl_record_string_fixture_state, value, 8);
GL_LIST(gl_list_record_string_fixture_state, gl_record_string_fixture_state);

typedef struct gl_record_string_effect_mix {
    gl_text *key;
    gl_effect_mix value;
} gl_record_string_effect_mix;
GL_SIZE(gl_record_string_effect_mix, 48);
GL_PIN(gl_record_string_effect_mix, value, 8);
GL_LIST(gl_list_record_string_effect_mix, gl_record_string_effect_mix);

typedef struct gl_scene {
    int64_t id;
    gl_text *name;
    gl_list_record_string_fixture_state *fixtures;
    gl_list_record_string_effect_mix *effect_mixes;
    gl_effect_color_scheme color_scheme;
} gl_scene;
GL_SIZE(gl_scene, 56);
GL_PIN(gl_scene, name, 8);
GL_PIN(gl_scene, fixtures, 16);
GL_PIN(gl_scene, effect_mixes, 24);
GL_PIN(gl_scene, color_scheme, 32);

typedef struct gl_channel {
    gl_text *name;
    uint8_t enabled;
} gl_channel;
GL_SIZE(gl_channel, 16);
GL_PIN(gl_channel, enabled, 8);
GL_LIST(gl_list_channel, gl_channel);

typedef struct gl_audio_config {
    gl_text *id;
    gl_text *name;
    gl_list_channel *channels;
} gl_audio_config;
GL_SIZE(gl_audio_config, 24);
GL_PIN(gl_audio_config, channels, 16);

typedef struct gl_midi_port_unique_id {
    int32_t tag; /* 0 string, 1 number */
    union {
        gl_text *string;
        int64_t number; /* the unsigned value's 64 bits */
    } field0;
} gl_midi_port_unique_id;
GL_SIZE(gl_midi_port_unique_id, 16);
GL_PIN(gl_midi_port_unique_id, field0, 8);

typedef struct gl_midi_port_id {
    gl_text *name;
    gl_midi_port_unique_id unique_id;
} gl_midi_port_id;
GL_SIZE(gl_midi_port_id, 24);
GL_PIN(gl_midi_port_id, unique_id, 8);

typedef struct gl_midi_event {
    gl_midi_port_id port;
    uint8_t channel;
    uint8_t note;
} gl_midi_event;
GL_SIZE(gl_midi_event, 32);
GL_PIN(gl_midi_event, channel, 24);
GL_PIN(gl_midi_event, note, 25);

typedef struct gl_midi_action {
    int32_t tag; /* 0 activateScene */
    int64_t scene_id;
} gl_midi_action;
GL_SIZE(gl_midi_action, 16);
GL_PIN(gl_midi_action, scene_id, 8);

typedef struct gl_midi_binding {
    gl_midi_event event;
    gl_midi_action action;
} gl_midi_binding;
GL_SIZE(gl_midi_binding, 48);
GL_PIN(gl_midi_binding, action, 32);

typedef struct gl_fixture_health {
    int32_t tag;      /* 0 ok, 1 unreachable, 2 warning, 3 error */
    gl_text *message; /* tags 1 to 3 */
} gl_fixture_health;
GL_SIZE(gl_fixture_health, 16);
GL_PIN(gl_fixture_health, message, 8);

typedef struct gl_segment_definition {
    gl_text *name;
    int32_t start;
    int32_t end;
    gl_text *id; /* kept across edits of the segment list; empty: the engine gives one */
} gl_segment_definition;
GL_SIZE(gl_segment_definition, 24);
GL_PIN(gl_segment_definition, start, 8);
GL_PIN(gl_segment_definition, end, 12);
GL_PIN(gl_segment_definition, id, 16);
GL_LIST(gl_list_segment_definition, gl_segment_definition);

typedef struct gl_fixture_device {
    gl_text *id;
    gl_text *name;
    gl_text *model;
    int32_t light_count;
    int32_t fps;
    gl_fixture_health health;
    gl_text *extra_text;
    gl_list_segment_definition *segments;
} gl_fixture_device;
GL_SIZE(gl_fixture_device, 64);
GL_PIN(gl_fixture_device, model, 16);
GL_PIN(gl_fixture_device, light_count, 24);
GL_PIN(gl_fixture_device, fps, 28);
GL_PIN(gl_fixture_device, health, 32);
GL_PIN(gl_fixture_device, extra_text, 48);
GL_PIN(gl_fixture_device, segments, 56);

typedef struct gl_fixture_address {
    gl_text *first_text;
    gl_text *name;
    gl_text *third_text;
    gl_text *ip_address;
    uint16_t port;
} gl_fixture_address;
GL_SIZE(gl_fixture_address, 40);
GL_PIN(gl_fixture_address, ip_address, 24);
GL_PIN(gl_fixture_address, port, 32);

typedef struct gl_fixture_result {
    gl_text *id;
    int32_t type; /* FixtureType index */
    gl_fixture_address address;
} gl_fixture_result;
GL_SIZE(gl_fixture_result, 56);
GL_PIN(gl_fixture_result, type, 8);
GL_PIN(gl_fixture_result, address, 16);

/* ---------------------------------------------------------- set-up entry points */

GL_ENGINE_API int32_t engine_content_hash(void);
GL_ENGINE_API void engine_store_post_function(gl_post_function post);
GL_ENGINE_API intptr_t engine_init_api_table(void *host_api);
GL_ENGINE_API gl_shutdown_callback engine_create_shutdown_callback(void);
GL_ENGINE_API void engine_free_sync_reply(gl_reply_object *reply);

/* ------------------------------------------------------------- box allocators */

GL_ENGINE_API gl_audio_config *engine_cst_new_box_autoadd_audio_config(void);
GL_ENGINE_API gl_color_modifier *engine_cst_new_box_autoadd_color_modifier(void);
GL_ENGINE_API gl_color_reference *engine_cst_new_box_autoadd_color_reference(void);
GL_ENGINE_API gl_curve *engine_cst_new_box_autoadd_curve(void);
GL_ENGINE_API gl_curve_parameters *engine_cst_new_box_autoadd_curve_parameters(void);
GL_ENGINE_API gl_effect *engine_cst_new_box_autoadd_effect(void);
GL_ENGINE_API gl_effect_color *engine_cst_new_box_autoadd_effect_color(void);
GL_ENGINE_API gl_effect_color_scheme *engine_cst_new_box_autoadd_effect_color_scheme(void);
GL_ENGINE_API gl_effect_item *engine_cst_new_box_autoadd_effect_item(void);
GL_ENGINE_API gl_effect_mix *engine_cst_new_box_autoadd_effect_mix(void);
GL_ENGINE_API gl_effect_mix_item *engine_cst_new_box_autoadd_effect_mix_item(void);
GL_ENGINE_API float *engine_cst_new_box_autoadd_f_32(float value);
GL_ENGINE_API gl_fixture_device *engine_cst_new_box_autoadd_fixture_device(void);
GL_ENGINE_API gl_fixture_result *engine_cst_new_box_autoadd_fixture_result(void);
GL_ENGINE_API int64_t *engine_cst_new_box_autoadd_i_64(int64_t value);
GL_ENGINE_API gl_midi_binding *engine_cst_new_box_autoadd_midi_binding(void);
GL_ENGINE_API gl_midi_event *engine_cst_new_box_autoadd_midi_event(void);
GL_ENGINE_API gl_midi_port_id *engine_cst_new_box_autoadd_midi_port_id(void);
GL_ENGINE_API gl_rgb_color *engine_cst_new_box_autoadd_rgb_color(void);
GL_ENGINE_API gl_scene *engine_cst_new_box_autoadd_scene(void);
GL_ENGINE_API gl_ui_config *engine_cst_new_box_autoadd_ui_config(void);

/* ------------------------------------------------------------ list allocators */

GL_ENGINE_API gl_list_channel *engine_cst_new_list_channel(int32_t len);
GL_ENGINE_API gl_list_effect_color *engine_cst_new_list_effect_color(int32_t len);
GL_ENGINE_API gl_list_effect_parameter *engine_cst_new_list_effect_parameter(int32_t len);
GL_ENGINE_API gl_list_key *engine_cst_new_list_key(int32_t len);
GL_ENGINE_API gl_list_layer *engine_cst_new_list_layer(int32_t len);
GL_ENGINE_API gl_list_layer_transform *engine_cst_new_list_layer_transform(int32_t len);
GL_ENGINE_API gl_list_prim_i_64_strict *engine_cst_new_list_prim_i_64_strict(int32_t len);
GL_ENGINE_API gl_list_prim_u_8_strict *engine_cst_new_list_prim_u_8_strict(int32_t len);
GL_ENGINE_API gl_list_record_color_role_rgb_color *engine_cst_new_list_record_color_role_rgb_color(int32_t len);
GL_ENGINE_API gl_list_record_string_effect_mix *engine_cst_new_list_record_string_effect_mix(int32_t len);
GL_ENGINE_API gl_list_record_string_fixture_state *engine_cst_new_list_record_string_fixture_state(int32_t len);
GL_ENGINE_API gl_list_segment_definition *engine_cst_new_list_segment_definition(int32_t len);

/* -------------------------------------------- preview object reference counts */

GL_ENGINE_API void engine_arc_increment_strong_count_FixturePreview(const void *ptr);
GL_ENGINE_API void engine_arc_decrement_strong_count_FixturePreview(const void *ptr);

/* ------------------------------------------------------------ call entry points */

/* app_releases */
GL_ENGINE_API void engine_wire__app_releases__acknowledge_release(int64_t port);
GL_ENGINE_API void engine_wire__app_releases__get_latest_release_version(int64_t port);
GL_ENGINE_API void engine_wire__app_releases__get_new_release_notes(int64_t port);
GL_ENGINE_API void engine_wire__app_releases__is_new_release(int64_t port);
/* app_events */
GL_ENGINE_API void engine_wire__app_events__create_app_event_stream(int64_t port, gl_text *sink);
/* audio */
GL_ENGINE_API void engine_wire__audio__audio_device(int64_t port);
GL_ENGINE_API void engine_wire__audio__audio_device_list(int64_t port);
GL_ENGINE_API void engine_wire__audio__set_audio_device(int64_t port, gl_audio_config *device);
GL_ENGINE_API void engine_wire__audio__set_channel_enabled(int64_t port, uint32_t index, bool enabled);
/* audio_levels */
GL_ENGINE_API void engine_wire__audio_levels__create_levels_stream(int64_t port, gl_text *sink);
/* effect */
GL_ENGINE_API void engine_wire__effect__create_effect_error_stream(int64_t port, gl_text *sink);
GL_ENGINE_API gl_reply_object *engine_wire__effect__effect_create(void);
GL_ENGINE_API void engine_wire__effect__effect_delete_by_id(int64_t port, gl_text *id);
GL_ENGINE_API void engine_wire__effect__effect_embed(int64_t port, gl_effect *effect);
GL_ENGINE_API gl_reply_object *engine_wire__effect__effect_get_data_documentation(gl_effect *effect,
                                                                                   gl_effect_color_scheme *scheme);
GL_ENGINE_API void engine_wire__effect__effect_item_to_json(int64_t port, gl_effect_item *item);
GL_ENGINE_API void engine_wire__effect__effect_list(int64_t port);
GL_ENGINE_API void engine_wire__effect__effect_read(int64_t port, gl_text *id);
GL_ENGINE_API void engine_wire__effect__effect_read_from_file(int64_t port, gl_text *path);
GL_ENGINE_API void engine_wire__effect__effect_to_json(int64_t port, gl_effect *effect);
GL_ENGINE_API void engine_wire__effect__effect_update_embedded_instances(int64_t port, gl_effect *effect);
GL_ENGINE_API void engine_wire__effect__effect_write(int64_t port, gl_effect *effect);
GL_ENGINE_API void engine_wire__effect__effect_write_to_file(int64_t port, gl_effect *effect, gl_text *path);
/* effect_color */
GL_ENGINE_API void engine_wire__effect_color__effect_color_from_rgb(int64_t port, uint8_t r, uint8_t g, uint8_t b);
GL_ENGINE_API gl_reply_object *engine_wire__effect_color__effect_color_scheme_create(void);
GL_ENGINE_API void engine_wire__effect_color__effect_color_scheme_delete(int64_t port, gl_effect_color_scheme *scheme);
GL_ENGINE_API gl_reply_object *engine_wire__effect_color__effect_color_scheme_get_color(gl_effect_color_scheme *scheme,
                                                                                         gl_color_reference *reference);
GL_ENGINE_API void engine_wire__effect_color__effect_color_scheme_read_all(int64_t port);
GL_ENGINE_API void engine_wire__effect_color__effect_color_scheme_write(int64_t port, gl_effect_color_scheme *scheme);
/* effect_mix */
GL_ENGINE_API gl_reply_object *engine_wire__effect_mix__effect_mix_create(void);
GL_ENGINE_API void engine_wire__effect_mix__effect_mix_delete_by_id(int64_t port, gl_text *id);
GL_ENGINE_API gl_reply_object *engine_wire__effect_mix__effect_mix_duplicate(gl_effect_mix *mix);
GL_ENGINE_API void engine_wire__effect_mix__effect_mix_item_to_json(int64_t port, gl_effect_mix_item *item);
GL_ENGINE_API void engine_wire__effect_mix__effect_mix_list(int64_t port);
GL_ENGINE_API void engine_wire__effect_mix__effect_mix_read(int64_t port, gl_text *id);
GL_ENGINE_API void engine_wire__effect_mix__effect_mix_read_from_file(int64_t port, gl_text *path);
GL_ENGINE_API void engine_wire__effect_mix__effect_mix_to_json(int64_t port, gl_effect_mix *mix);
GL_ENGINE_API void engine_wire__effect_mix__effect_mix_write(int64_t port, gl_effect_mix *mix);
GL_ENGINE_API void engine_wire__effect_mix__effect_mix_write_to_file(int64_t port, gl_effect_mix *mix, gl_text *path);
GL_ENGINE_API void engine_wire__effect_mix__layer_create(int64_t port);
/* engine_status */
GL_ENGINE_API void engine_wire__engine_status__get_engine_status(int64_t port);
/* fixture */
GL_ENGINE_API void engine_wire__fixture__fixture_all(int64_t port);
/* fixture_device */
GL_ENGINE_API void engine_wire__fixture_device__fixture_device_add(int64_t port, gl_fixture_device *device);
GL_ENGINE_API void engine_wire__fixture_device__fixture_device_all(int64_t port);
GL_ENGINE_API void engine_wire__fixture_device__fixture_device_clear_segment_edit_mode(int64_t port,
                                                                                       gl_fixture_device *device);
GL_ENGINE_API void engine_wire__fixture_device__fixture_device_delete(int64_t port, gl_fixture_device *device);
GL_ENGINE_API gl_reply_object *engine_wire__fixture_device__fixture_device_network_address(gl_fixture_device *device);
GL_ENGINE_API void engine_wire__fixture_device__fixture_device_refresh_config(int64_t port, gl_fixture_device *device);
GL_ENGINE_API void engine_wire__fixture_device__fixture_device_set_segment_edit_mode(int64_t port,
                                                                                     gl_fixture_device *device,
                                                                                     uint32_t segment);
GL_ENGINE_API void engine_wire__fixture_device__fixture_device_update(int64_t port, gl_fixture_device *device);
/* fixture_discovery */
GL_ENGINE_API void engine_wire__fixture_discovery__fixture_result_pair(int64_t port, gl_fixture_result *result);
GL_ENGINE_API void engine_wire__fixture_discovery__start_discovery(int64_t port, gl_text *sink);
GL_ENGINE_API void engine_wire__fixture_discovery__stop_discovery(int64_t port);
/* fixture_preview */
GL_ENGINE_API void engine_wire__fixture_preview__FixturePreview_create(int64_t port, uint32_t light_count);
GL_ENGINE_API void engine_wire__fixture_preview__FixturePreview_delete(int64_t port, uintptr_t preview);
GL_ENGINE_API void engine_wire__fixture_preview__FixturePreview_run_effect(int64_t port, uintptr_t preview,
                                                                            gl_effect *effect);
GL_ENGINE_API void engine_wire__fixture_preview__FixturePreview_run_effect_mix(int64_t port, uintptr_t preview,
                                                                                gl_effect_mix *mix);
GL_ENGINE_API void engine_wire__fixture_preview__FixturePreview_set_color_scheme(int64_t port, uintptr_t preview,
                                                                                  gl_effect_color_scheme *scheme);
GL_ENGINE_API void engine_wire__fixture_preview__FixturePreview_stream(int64_t port, uintptr_t preview, gl_text *sink);
/* initialize */
GL_ENGINE_API void engine_wire__initialize__initialize_engine(int64_t port);
GL_ENGINE_API void engine_wire__initialize__shutdown_engine(int64_t port);
/* midi */
GL_ENGINE_API void engine_wire__midi__create_midi_event_stream(int64_t port, gl_text *sink);
GL_ENGINE_API void engine_wire__midi__midi_binding_add(int64_t port, gl_midi_binding *binding);
GL_ENGINE_API void engine_wire__midi__midi_binding_for_event(int64_t port, gl_midi_event *event);
GL_ENGINE_API void engine_wire__midi__midi_binding_list(int64_t port);
GL_ENGINE_API void engine_wire__midi__midi_binding_remove(int64_t port, gl_midi_binding *binding);
GL_ENGINE_API void engine_wire__midi__midi_port_id_available(int64_t port);
GL_ENGINE_API void engine_wire__midi__midi_port_id_connect(int64_t port, gl_midi_port_id *port_id);
GL_ENGINE_API void engine_wire__midi__midi_port_id_connected(int64_t port);
GL_ENGINE_API void engine_wire__midi__midi_port_id_disconnect(int64_t port, gl_midi_port_id *port_id);
/* scene */
GL_ENGINE_API void engine_wire__scene__scene_activate_by_id(int64_t port, int64_t id);
GL_ENGINE_API void engine_wire__scene__scene_active_scene_id(int64_t port);
GL_ENGINE_API void engine_wire__scene__scene_add_fixture(int64_t port, gl_scene *scene, gl_text *fixture_id);
GL_ENGINE_API void engine_wire__scene__scene_create(int64_t port, gl_text *name, gl_effect_color_scheme *scheme);
GL_ENGINE_API void engine_wire__scene__scene_delete(int64_t port, gl_scene *scene);
GL_ENGINE_API void engine_wire__scene__scene_duplicate(int64_t port, gl_scene *scene, gl_text *name);
GL_ENGINE_API void engine_wire__scene__scene_list(int64_t port);
GL_ENGINE_API void engine_wire__scene__scene_load(int64_t port, gl_scene *scene);
GL_ENGINE_API void engine_wire__scene__scene_read(int64_t port, int64_t id);
GL_ENGINE_API void engine_wire__scene__scene_remove_fixture(int64_t port, gl_scene *scene, gl_text *fixture_id);
GL_ENGINE_API void engine_wire__scene__scene_reorder(int64_t port, gl_list_prim_i_64_strict *ids);
GL_ENGINE_API void engine_wire__scene__scene_run(int64_t port, gl_scene *scene);
GL_ENGINE_API void engine_wire__scene__scene_update_fixture_effect_mix(int64_t port, gl_scene *scene,
                                                                        gl_text *fixture_id, gl_effect_mix *mix);
GL_ENGINE_API void engine_wire__scene__scene_write(int64_t port, gl_scene *scene);
/* signal_data */
GL_ENGINE_API void engine_wire__signal_data__create_signal_stream(int64_t port, gl_text *sink);
/* transform */
GL_ENGINE_API gl_reply_object *engine_wire__transform__curve_from_parameters(gl_curve_parameters *parameters);
GL_ENGINE_API void engine_wire__transform__curve_interpolate(int64_t port, gl_curve *curve, double start, double end,
                                                              uint32_t count);
GL_ENGINE_API gl_reply_object *engine_wire__transform__curve_parameters_curve_type(gl_curve_parameters *parameters);
GL_ENGINE_API gl_reply_object *engine_wire__transform__curve_parameters_from_type(int32_t curve_type);
GL_ENGINE_API void engine_wire__transform__layer_transform_create(int64_t port, gl_curve_parameters *parameters);
/* ui */
GL_ENGINE_API void engine_wire__ui__ui_config_read(int64_t port);
GL_ENGINE_API void engine_wire__ui__ui_config_write(int64_t port, gl_ui_config *config);

#ifdef __cplusplus
}
#endif

#endif /* GLIMMERLOOM_ENGINE_H */
