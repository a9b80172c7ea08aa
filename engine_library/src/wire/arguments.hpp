// Argument memory handed to the engine by the host. Every entry point owns its
// arguments and releases them deeply with these functions once it has read them.
#pragma once

#include "glimmerloom_engine.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gl::wire {

// Whole allocations (the struct itself and everything it points to).
void freeText(gl_text *text) noexcept;
void freeInt64List(gl_list_prim_i_64_strict *list) noexcept;
void freeUiConfig(gl_ui_config *p) noexcept;
void freeRgbColor(gl_rgb_color *p) noexcept;
void freeColorModifier(gl_color_modifier *p) noexcept;
void freeColorReference(gl_color_reference *p) noexcept;
void freeEffectColor(gl_effect_color *p) noexcept;
void freeEffectColorScheme(gl_effect_color_scheme *p) noexcept;
void freeEffect(gl_effect *p) noexcept;
void freeEffectItem(gl_effect_item *p) noexcept;
void freeCurve(gl_curve *p) noexcept;
void freeCurveParameters(gl_curve_parameters *p) noexcept;
void freeEffectMix(gl_effect_mix *p) noexcept;
void freeEffectMixItem(gl_effect_mix_item *p) noexcept;
void freeScene(gl_scene *p) noexcept;
void freeAudioConfig(gl_audio_config *p) noexcept;
void freeMidiPortId(gl_midi_port_id *p) noexcept;
void freeMidiEvent(gl_midi_event *p) noexcept;
void freeMidiBinding(gl_midi_binding *p) noexcept;
void freeFixtureDevice(gl_fixture_device *p) noexcept;
void freeFixtureResult(gl_fixture_result *p) noexcept;

// Fields of a struct held inline elsewhere (the struct itself is not freed).
void freeEffectColorFields(gl_effect_color *p) noexcept;
void freeEffectColorSchemeFields(gl_effect_color_scheme *p) noexcept;
void freeEffectFields(gl_effect *p) noexcept;
void freeEffectMixFields(gl_effect_mix *p) noexcept;
void freeLayerTransformFields(gl_layer_transform *p) noexcept;
void freeMidiPortIdFields(gl_midi_port_id *p) noexcept;
void freeFixtureHealthFields(gl_fixture_health *p) noexcept;
void freeFixtureDeviceFields(gl_fixture_device *p) noexcept;

// Reading plain values out of argument memory (nothing is freed).
std::string readText(const gl_text *text);
std::optional<std::string> readOptionalText(const gl_text *text);
std::vector<int64_t> readInt64List(const gl_list_prim_i_64_strict *list);

// Owns one argument allocation for the duration of an entry point.
template <typename T, void (*Free)(T *) noexcept>
class Owned {
public:
    explicit Owned(T *p) noexcept : p_(p) {}
    ~Owned() { Free(p_); }
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
    T *get() const noexcept { return p_; }
    T *operator->() const noexcept { return p_; }

private:
    T *p_;
};

} // namespace gl::wire
