// Reading argument structs into model values.
//
// read*: nothing is freed. A null record pointer reads as the default value, a
// null or negative-length list as empty, a null optional as absent.
// take*: reads, then releases the argument deeply (also when reading fails);
// meant for entry points, which own their arguments.
//
// An enum index or union tag outside its type throws ArgumentError, an
// EngineFailure, so inside a job it becomes an error reply.
#pragma once

#include "core/engine.hpp"
#include "glimmerloom_engine.h"
#include "model/types.hpp"

#include <string>

namespace gl::model {

class ArgumentError : public gl::EngineFailure {
public:
    using gl::EngineFailure::EngineFailure;
};

// Values held inline or boxed by a record.
RgbColor readRgbColor(const gl_rgb_color *p);
ColorModifier readColorModifier(const gl_color_modifier *p);
ColorReference readColorReference(const gl_color_reference *p);
EffectColor readEffectColor(const gl_effect_color *p);
EffectColorScheme readEffectColorScheme(const gl_effect_color_scheme *p);
EffectParameter readEffectParameter(const gl_effect_parameter *p);
Effect readEffect(const gl_effect *p);
std::optional<Effect> readOptionalEffect(const gl_effect *p); // null: absent
EffectItem readEffectItem(const gl_effect_item *p);
Interpolation readInterpolation(const gl_interpolation *p);
Key readKey(const gl_key *p);
Curve readCurve(const gl_curve *p);
CurveParameters readCurveParameters(const gl_curve_parameters *p);
Binding readBinding(const gl_binding *p);
LayerTransform readLayerTransform(const gl_layer_transform *p);
Layer readLayer(const gl_layer *p);
EffectMix readEffectMix(const gl_effect_mix *p);
EffectMixItem readEffectMixItem(const gl_effect_mix_item *p);
FixtureState readFixtureState(const gl_fixture_state *p);
Scene readScene(const gl_scene *p);
Channel readChannel(const gl_channel *p);
AudioConfig readAudioConfig(const gl_audio_config *p);
MidiPortUniqueId readMidiPortUniqueId(const gl_midi_port_unique_id *p);
MidiPortId readMidiPortId(const gl_midi_port_id *p);
MidiEvent readMidiEvent(const gl_midi_event *p);
MidiAction readMidiAction(const gl_midi_action *p);
MidiBinding readMidiBinding(const gl_midi_binding *p);
FixtureHealth readFixtureHealth(const gl_fixture_health *p);
SegmentDefinition readSegmentDefinition(const gl_segment_definition *p);
FixtureDevice readFixtureDevice(const gl_fixture_device *p);
FixtureAddress readFixtureAddress(const gl_fixture_address *p);
FixtureResult readFixtureResult(const gl_fixture_result *p);
UIConfig readUiConfig(const gl_ui_config *p);

// An enum argument (int32 index); throws ArgumentError when out of range.
template <typename E>
E readEnum(std::int32_t index) {
    if (auto e = enumFromIndex<E>(index)) return *e;
    throw ArgumentError("invalid " + std::string(EnumInfo<E>::typeName) + " index " + std::to_string(index));
}

// Entry-point arguments: read, then release deeply.
std::string takeText(gl_text *p);
std::optional<std::string> takeOptionalText(gl_text *p);
std::vector<std::int64_t> takeInt64List(gl_list_prim_i_64_strict *p);
UIConfig takeUiConfig(gl_ui_config *p);
RgbColor takeRgbColor(gl_rgb_color *p);
ColorModifier takeColorModifier(gl_color_modifier *p);
ColorReference takeColorReference(gl_color_reference *p);
EffectColor takeEffectColor(gl_effect_color *p);
EffectColorScheme takeEffectColorScheme(gl_effect_color_scheme *p);
Effect takeEffect(gl_effect *p);
EffectItem takeEffectItem(gl_effect_item *p);
Curve takeCurve(gl_curve *p);
CurveParameters takeCurveParameters(gl_curve_parameters *p);
EffectMix takeEffectMix(gl_effect_mix *p);
EffectMixItem takeEffectMixItem(gl_effect_mix_item *p);
Scene takeScene(gl_scene *p);
AudioConfig takeAudioConfig(gl_audio_config *p);
MidiPortId takeMidiPortId(gl_midi_port_id *p);
MidiEvent takeMidiEvent(gl_midi_event *p);
MidiBinding takeMidiBinding(gl_midi_binding *p);
FixtureDevice takeFixtureDevice(gl_fixture_device *p);
FixtureResult takeFixtureResult(gl_fixture_result *p);

} // namespace gl::model
