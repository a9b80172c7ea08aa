// Calls of modules this engine build does not serve yet: each one releases its
// arguments and answers with an error that says so, never with a fake success.
#include "core/engine.hpp"
#include "wire/arguments.hpp"
#include "wire/post.hpp"

using gl::wire::Reply;

namespace {

std::string unavailable(const char *call) { return std::string(call) + " is not available yet in this engine build"; }

void answerUnavailable(int64_t port, const char *call) noexcept {
    gl::runAsync(port, [call]() -> Reply { throw gl::EngineFailure(unavailable(call)); });
}

void answerUnavailableStream(int64_t port, gl_text *sink, const char *call) noexcept {
    try {
        const std::string text = gl::wire::readText(sink);
        gl::wire::freeText(sink);
        gl::runAsync(port, [text, call]() -> Reply {
            if (auto sinkPort = gl::wire::parseSinkPort(text)) gl::wire::post(*sinkPort, Reply::error(unavailable(call)));
            return Reply::success(Reply::null());
        });
    } catch (const std::exception &e) {
        gl::postPanic(port, e.what());
    }
}

gl_reply_object *answerUnavailableSync(const char *call) noexcept {
    return gl::runSync([call]() -> Reply { throw gl::EngineFailure(unavailable(call)); });
}

} // namespace

extern "C" {

void engine_wire__audio__audio_device(int64_t port) {
    answerUnavailable(port, "audio.audio_device");
}

void engine_wire__audio__audio_device_list(int64_t port) {
    answerUnavailable(port, "audio.audio_device_list");
}

void engine_wire__audio__set_audio_device(int64_t port, gl_audio_config *device) {
    gl::wire::freeAudioConfig(device);
    answerUnavailable(port, "audio.set_audio_device");
}

void engine_wire__audio__set_channel_enabled(int64_t port, uint32_t index, bool enabled) {
    (void)index;
    (void)enabled;
    answerUnavailable(port, "audio.set_channel_enabled");
}

void engine_wire__audio_levels__create_levels_stream(int64_t port, gl_text *sink) {
    answerUnavailableStream(port, sink, "audio_levels.create_levels_stream");
}

void engine_wire__effect__create_effect_error_stream(int64_t port, gl_text *sink) {
    answerUnavailableStream(port, sink, "effect.create_effect_error_stream");
}

gl_reply_object *engine_wire__effect__effect_create(void) {
    return answerUnavailableSync("effect.effect_create");
}

void engine_wire__effect__effect_delete_by_id(int64_t port, gl_text *id) {
    gl::wire::freeText(id);
    answerUnavailable(port, "effect.effect_delete_by_id");
}

void engine_wire__effect__effect_embed(int64_t port, gl_effect *effect) {
    gl::wire::freeEffect(effect);
    answerUnavailable(port, "effect.effect_embed");
}

gl_reply_object *engine_wire__effect__effect_get_data_documentation(gl_effect *effect, gl_effect_color_scheme *scheme) {
    gl::wire::freeEffect(effect);
    gl::wire::freeEffectColorScheme(scheme);
    return answerUnavailableSync("effect.effect_get_data_documentation");
}

void engine_wire__effect__effect_item_to_json(int64_t port, gl_effect_item *item) {
    gl::wire::freeEffectItem(item);
    answerUnavailable(port, "effect.effect_item_to_json");
}

void engine_wire__effect__effect_list(int64_t port) {
    answerUnavailable(port, "effect.effect_list");
}

void engine_wire__effect__effect_read(int64_t port, gl_text *id) {
    gl::wire::freeText(id);
    answerUnavailable(port, "effect.effect_read");
}

void engine_wire__effect__effect_read_from_file(int64_t port, gl_text *path) {
    gl::wire::freeText(path);
    answerUnavailable(port, "effect.effect_read_from_file");
}

void engine_wire__effect__effect_to_json(int64_t port, gl_effect *effect) {
    gl::wire::freeEffect(effect);
    answerUnavailable(port, "effect.effect_to_json");
}

void engine_wire__effect__effect_update_embedded_instances(int64_t port, gl_effect *effect) {
    gl::wire::freeEffect(effect);
    answerUnavailable(port, "effect.effect_update_embedded_instances");
}

void engine_wire__effect__effect_write(int64_t port, gl_effect *effect) {
    gl::wire::freeEffect(effect);
    answerUnavailable(port, "effect.effect_write");
}

void engine_wire__effect__effect_write_to_file(int64_t port, gl_effect *effect, gl_text *path) {
    gl::wire::freeEffect(effect);
    gl::wire::freeText(path);
    answerUnavailable(port, "effect.effect_write_to_file");
}

void engine_wire__effect_color__effect_color_from_rgb(int64_t port, uint8_t r, uint8_t g, uint8_t b) {
    (void)r;
    (void)g;
    (void)b;
    answerUnavailable(port, "effect_color.effect_color_from_rgb");
}

gl_reply_object *engine_wire__effect_color__effect_color_scheme_create(void) {
    return answerUnavailableSync("effect_color.effect_color_scheme_create");
}

void engine_wire__effect_color__effect_color_scheme_delete(int64_t port, gl_effect_color_scheme *scheme) {
    gl::wire::freeEffectColorScheme(scheme);
    answerUnavailable(port, "effect_color.effect_color_scheme_delete");
}

gl_reply_object *engine_wire__effect_color__effect_color_scheme_get_color(gl_effect_color_scheme *scheme, gl_color_reference *reference) {
    gl::wire::freeEffectColorScheme(scheme);
    gl::wire::freeColorReference(reference);
    return answerUnavailableSync("effect_color.effect_color_scheme_get_color");
}

void engine_wire__effect_color__effect_color_scheme_read_all(int64_t port) {
    answerUnavailable(port, "effect_color.effect_color_scheme_read_all");
}

void engine_wire__effect_color__effect_color_scheme_write(int64_t port, gl_effect_color_scheme *scheme) {
    gl::wire::freeEffectColorScheme(scheme);
    answerUnavailable(port, "effect_color.effect_color_scheme_write");
}

gl_reply_object *engine_wire__effect_mix__effect_mix_create(void) {
    return answerUnavailableSync("effect_mix.effect_mix_create");
}

void engine_wire__effect_mix__effect_mix_delete_by_id(int64_t port, gl_text *id) {
    gl::wire::freeText(id);
    answerUnavailable(port, "effect_mix.effect_mix_delete_by_id");
}

gl_reply_object *engine_wire__effect_mix__effect_mix_duplicate(gl_effect_mix *mix) {
    gl::wire::freeEffectMix(mix);
    return answerUnavailableSync("effect_mix.effect_mix_duplicate");
}

void engine_wire__effect_mix__effect_mix_item_to_json(int64_t port, gl_effect_mix_item *item) {
    gl::wire::freeEffectMixItem(item);
    answerUnavailable(port, "effect_mix.effect_mix_item_to_json");
}

void engine_wire__effect_mix__effect_mix_list(int64_t port) {
    answerUnavailable(port, "effect_mix.effect_mix_list");
}

void engine_wire__effect_mix__effect_mix_read(int64_t port, gl_text *id) {
    gl::wire::freeText(id);
    answerUnavailable(port, "effect_mix.effect_mix_read");
}

void engine_wire__effect_mix__effect_mix_read_from_file(int64_t port, gl_text *path) {
    gl::wire::freeText(path);
    answerUnavailable(port, "effect_mix.effect_mix_read_from_file");
}

void engine_wire__effect_mix__effect_mix_to_json(int64_t port, gl_effect_mix *mix) {
    gl::wire::freeEffectMix(mix);
    answerUnavailable(port, "effect_mix.effect_mix_to_json");
}

void engine_wire__effect_mix__effect_mix_write(int64_t port, gl_effect_mix *mix) {
    gl::wire::freeEffectMix(mix);
    answerUnavailable(port, "effect_mix.effect_mix_write");
}

void engine_wire__effect_mix__effect_mix_write_to_file(int64_t port, gl_effect_mix *mix, gl_text *path) {
    gl::wire::freeEffectMix(mix);
    gl::wire::freeText(path);
    answerUnavailable(port, "effect_mix.effect_mix_write_to_file");
}

void engine_wire__effect_mix__layer_create(int64_t port) {
    answerUnavailable(port, "effect_mix.layer_create");
}

void engine_wire__fixture__fixture_all(int64_t port) {
    answerUnavailable(port, "fixture.fixture_all");
}

void engine_wire__fixture_device__fixture_device_add(int64_t port, gl_fixture_device *device) {
    gl::wire::freeFixtureDevice(device);
    answerUnavailable(port, "fixture_device.fixture_device_add");
}

void engine_wire__fixture_device__fixture_device_all(int64_t port) {
    answerUnavailable(port, "fixture_device.fixture_device_all");
}

void engine_wire__fixture_device__fixture_device_clear_segment_edit_mode(int64_t port, gl_fixture_device *device) {
    gl::wire::freeFixtureDevice(device);
    answerUnavailable(port, "fixture_device.fixture_device_clear_segment_edit_mode");
}

void engine_wire__fixture_device__fixture_device_delete(int64_t port, gl_fixture_device *device) {
    gl::wire::freeFixtureDevice(device);
    answerUnavailable(port, "fixture_device.fixture_device_delete");
}

gl_reply_object *engine_wire__fixture_device__fixture_device_network_address(gl_fixture_device *device) {
    gl::wire::freeFixtureDevice(device);
    return answerUnavailableSync("fixture_device.fixture_device_network_address");
}

void engine_wire__fixture_device__fixture_device_refresh_config(int64_t port, gl_fixture_device *device) {
    gl::wire::freeFixtureDevice(device);
    answerUnavailable(port, "fixture_device.fixture_device_refresh_config");
}

void engine_wire__fixture_device__fixture_device_set_segment_edit_mode(int64_t port, gl_fixture_device *device, uint32_t segment) {
    gl::wire::freeFixtureDevice(device);
    (void)segment;
    answerUnavailable(port, "fixture_device.fixture_device_set_segment_edit_mode");
}

void engine_wire__fixture_device__fixture_device_update(int64_t port, gl_fixture_device *device) {
    gl::wire::freeFixtureDevice(device);
    answerUnavailable(port, "fixture_device.fixture_device_update");
}

void engine_wire__fixture_discovery__fixture_result_pair(int64_t port, gl_fixture_result *result) {
    gl::wire::freeFixtureResult(result);
    answerUnavailable(port, "fixture_discovery.fixture_result_pair");
}

void engine_wire__fixture_discovery__start_discovery(int64_t port, gl_text *sink) {
    answerUnavailableStream(port, sink, "fixture_discovery.start_discovery");
}

void engine_wire__fixture_discovery__stop_discovery(int64_t port) {
    answerUnavailable(port, "fixture_discovery.stop_discovery");
}

void engine_wire__fixture_preview__FixturePreview_create(int64_t port, uint32_t light_count) {
    (void)light_count;
    answerUnavailable(port, "fixture_preview.FixturePreview_create");
}

void engine_wire__fixture_preview__FixturePreview_delete(int64_t port, uintptr_t preview) {
    engine_arc_decrement_strong_count_FixturePreview(reinterpret_cast<const void *>(preview));
    answerUnavailable(port, "fixture_preview.FixturePreview_delete");
}

void engine_wire__fixture_preview__FixturePreview_run_effect(int64_t port, uintptr_t preview, gl_effect *effect) {
    engine_arc_decrement_strong_count_FixturePreview(reinterpret_cast<const void *>(preview));
    gl::wire::freeEffect(effect);
    answerUnavailable(port, "fixture_preview.FixturePreview_run_effect");
}

void engine_wire__fixture_preview__FixturePreview_run_effect_mix(int64_t port, uintptr_t preview, gl_effect_mix *mix) {
    engine_arc_decrement_strong_count_FixturePreview(reinterpret_cast<const void *>(preview));
    gl::wire::freeEffectMix(mix);
    answerUnavailable(port, "fixture_preview.FixturePreview_run_effect_mix");
}

void engine_wire__fixture_preview__FixturePreview_set_color_scheme(int64_t port, uintptr_t preview, gl_effect_color_scheme *scheme) {
    engine_arc_decrement_strong_count_FixturePreview(reinterpret_cast<const void *>(preview));
    gl::wire::freeEffectColorScheme(scheme);
    answerUnavailable(port, "fixture_preview.FixturePreview_set_color_scheme");
}

void engine_wire__fixture_preview__FixturePreview_stream(int64_t port, uintptr_t preview, gl_text *sink) {
    engine_arc_decrement_strong_count_FixturePreview(reinterpret_cast<const void *>(preview));
    answerUnavailableStream(port, sink, "fixture_preview.FixturePreview_stream");
}

void engine_wire__midi__create_midi_event_stream(int64_t port, gl_text *sink) {
    answerUnavailableStream(port, sink, "midi.create_midi_event_stream");
}

void engine_wire__midi__midi_binding_add(int64_t port, gl_midi_binding *binding) {
    gl::wire::freeMidiBinding(binding);
    answerUnavailable(port, "midi.midi_binding_add");
}

void engine_wire__midi__midi_binding_for_event(int64_t port, gl_midi_event *event) {
    gl::wire::freeMidiEvent(event);
    answerUnavailable(port, "midi.midi_binding_for_event");
}

void engine_wire__midi__midi_binding_list(int64_t port) {
    answerUnavailable(port, "midi.midi_binding_list");
}

void engine_wire__midi__midi_binding_remove(int64_t port, gl_midi_binding *binding) {
    gl::wire::freeMidiBinding(binding);
    answerUnavailable(port, "midi.midi_binding_remove");
}

void engine_wire__midi__midi_port_id_available(int64_t port) {
    answerUnavailable(port, "midi.midi_port_id_available");
}

void engine_wire__midi__midi_port_id_connect(int64_t port, gl_midi_port_id *port_id) {
    gl::wire::freeMidiPortId(port_id);
    answerUnavailable(port, "midi.midi_port_id_connect");
}

void engine_wire__midi__midi_port_id_connected(int64_t port) {
    answerUnavailable(port, "midi.midi_port_id_connected");
}

void engine_wire__midi__midi_port_id_disconnect(int64_t port, gl_midi_port_id *port_id) {
    gl::wire::freeMidiPortId(port_id);
    answerUnavailable(port, "midi.midi_port_id_disconnect");
}

void engine_wire__scene__scene_activate_by_id(int64_t port, int64_t id) {
    (void)id;
    answerUnavailable(port, "scene.scene_activate_by_id");
}

void engine_wire__scene__scene_active_scene_id(int64_t port) {
    answerUnavailable(port, "scene.scene_active_scene_id");
}

void engine_wire__scene__scene_add_fixture(int64_t port, gl_scene *scene, gl_text *fixture_id) {
    gl::wire::freeScene(scene);
    gl::wire::freeText(fixture_id);
    answerUnavailable(port, "scene.scene_add_fixture");
}

void engine_wire__scene__scene_create(int64_t port, gl_text *name, gl_effect_color_scheme *scheme) {
    gl::wire::freeText(name);
    gl::wire::freeEffectColorScheme(scheme);
    answerUnavailable(port, "scene.scene_create");
}

void engine_wire__scene__scene_delete(int64_t port, gl_scene *scene) {
    gl::wire::freeScene(scene);
    answerUnavailable(port, "scene.scene_delete");
}

void engine_wire__scene__scene_duplicate(int64_t port, gl_scene *scene, gl_text *name) {
    gl::wire::freeScene(scene);
    gl::wire::freeText(name);
    answerUnavailable(port, "scene.scene_duplicate");
}

void engine_wire__scene__scene_list(int64_t port) {
    answerUnavailable(port, "scene.scene_list");
}

void engine_wire__scene__scene_load(int64_t port, gl_scene *scene) {
    gl::wire::freeScene(scene);
    answerUnavailable(port, "scene.scene_load");
}

void engine_wire__scene__scene_read(int64_t port, int64_t id) {
    (void)id;
    answerUnavailable(port, "scene.scene_read");
}

void engine_wire__scene__scene_remove_fixture(int64_t port, gl_scene *scene, gl_text *fixture_id) {
    gl::wire::freeScene(scene);
    gl::wire::freeText(fixture_id);
    answerUnavailable(port, "scene.scene_remove_fixture");
}

void engine_wire__scene__scene_reorder(int64_t port, gl_list_prim_i_64_strict *ids) {
    gl::wire::freeInt64List(ids);
    answerUnavailable(port, "scene.scene_reorder");
}

void engine_wire__scene__scene_run(int64_t port, gl_scene *scene) {
    gl::wire::freeScene(scene);
    answerUnavailable(port, "scene.scene_run");
}

void engine_wire__scene__scene_update_fixture_effect_mix(int64_t port, gl_scene *scene, gl_text *fixture_id, gl_effect_mix *mix) {
    gl::wire::freeScene(scene);
    gl::wire::freeText(fixture_id);
    gl::wire::freeEffectMix(mix);
    answerUnavailable(port, "scene.scene_update_fixture_effect_mix");
}

void engine_wire__scene__scene_write(int64_t port, gl_scene *scene) {
    gl::wire::freeScene(scene);
    answerUnavailable(port, "scene.scene_write");
}

void engine_wire__signal_data__create_signal_stream(int64_t port, gl_text *sink) {
    answerUnavailableStream(port, sink, "signal_data.create_signal_stream");
}

gl_reply_object *engine_wire__transform__curve_from_parameters(gl_curve_parameters *parameters) {
    gl::wire::freeCurveParameters(parameters);
    return answerUnavailableSync("transform.curve_from_parameters");
}

void engine_wire__transform__curve_interpolate(int64_t port, gl_curve *curve, double start, double end, uint32_t count) {
    gl::wire::freeCurve(curve);
    (void)start;
    (void)end;
    (void)count;
    answerUnavailable(port, "transform.curve_interpolate");
}

gl_reply_object *engine_wire__transform__curve_parameters_curve_type(gl_curve_parameters *parameters) {
    gl::wire::freeCurveParameters(parameters);
    return answerUnavailableSync("transform.curve_parameters_curve_type");
}

gl_reply_object *engine_wire__transform__curve_parameters_from_type(int32_t curve_type) {
    (void)curve_type;
    return answerUnavailableSync("transform.curve_parameters_from_type");
}

void engine_wire__transform__layer_transform_create(int64_t port, gl_curve_parameters *parameters) {
    gl::wire::freeCurveParameters(parameters);
    answerUnavailable(port, "transform.layer_transform_create");
}

} // extern "C"
