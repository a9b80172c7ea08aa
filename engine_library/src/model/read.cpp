/*
 * Copies gl_ structs, which are linked by pointers, into model values. The read functions leave
 * their argument as it is, answer null with an empty or default value, and build larger values out
 * of smaller ones, with readList for lists. Unions come as a tag number, and an unknown tag throws
 * ArgumentError. The take functions run the matching read function and then free the struct, so
 * the caller must not use the pointer afterwards.
 */
#include "model/read.hpp"

#include "wire/arguments.hpp"

namespace gl::model {

using wire::readOptionalText;
using wire::readText;

namespace {

// The result's element type is whatever readElement returns. It is worked out inside decltype,
// which evaluates nothing, so a null list is not dereferenced there.
template <typename List, typename Fn>
auto readList(const List *list, Fn &&readElement) {
    using T = decltype(readElement(list->ptr));
    std::vector<T> out;
    // A null list, a null array and a length of zero or less all give an empty vector. The length
    // test has to come before reserve, where a negative length cast to size_t would become a huge
    // number.
    if (!list || !list->ptr || list->len <= 0) return out;
    out.reserve(static_cast<std::size_t>(list->len));
    // Elements lie side by side in the array, so readElement gets the address of each one in
    // place, and that address is not null.
    for (int32_t i = 0; i < list->len; ++i) out.push_back(readElement(&list->ptr[i]));
    return out;
}

// Marked noreturn so that the switches below can end in it without returning a value. The text
// reads, for example, "invalid Binding tag 12".
[[noreturn]] void badTag(const char *type, int32_t tag) {
    throw ArgumentError(std::string("invalid ") + type + " tag " + std::to_string(tag));
}

// Null stands for "not set", which keeps it distinct from a pointer to 0. Widening keeps the
// float's exact value, so 0.1f becomes about 0.10000000149 and not 0.1.
std::optional<double> readBoxedFloat(const float *p) {
    if (!p) return std::nullopt;
    return static_cast<double>(*p);
}

// Reads, then frees with Free whatever happens.
template <typename T, void (*Free)(T *) noexcept, typename Read>
auto take(T *p, Read &&read) {
    // Declared before the read, so its destructor runs after the result has been built, and also
    // when read throws on a bad tag. The result must therefore hold copies and no pointers into p.
    wire::Owned<T, Free> owned(p);
    return read(p);
}

} // namespace

RgbColor readRgbColor(const gl_rgb_color *p) {
    if (!p) return {};
    return RgbColor{p->r, p->g, p->b};
}

ColorModifier readColorModifier(const gl_color_modifier *p) {
    if (!p) return {};
    return ColorModifier{readBoxedFloat(p->brightness), readBoxedFloat(p->saturation), readBoxedFloat(p->hue)};
}

ColorReference readColorReference(const gl_color_reference *p) {
    if (!p) return {};
    ColorReference ref;
    ref.role = readEnum<ColorRole>(p->role);
    // The null test belongs here: readColorModifier answers null with a modifier that has no
    // settings, and assigning that would make the optional look filled.
    if (p->modifier) ref.modifier = readColorModifier(p->modifier);
    return ref;
}

EffectColor readEffectColor(const gl_effect_color *p) {
    if (!p) return {};
    // The tag says which member of field0 holds the colour, so it must be looked at before either
    // member is read.
    switch (p->tag) {
    case 0: return readRgbColor(p->field0.rgb_color);
    case 1: return readColorReference(p->field0.color_reference);
    default: badTag("EffectColor", p->tag);
    }
}

EffectColorScheme readEffectColorScheme(const gl_effect_color_scheme *p) {
    if (!p) return {};
    EffectColorScheme scheme;
    scheme.id = readText(p->id);
    scheme.name = readText(p->name);
    // readList collects the pairs first, and putEntry then adds them to the scheme one at a time,
    // in list order. The temporary vector lives until the loop ends.
    for (const auto &entry : readList(p->roles, [](const gl_record_color_role_rgb_color *e) {
             return std::pair{readEnum<ColorRole>(e->role), readRgbColor(&e->color)};
         }))
        putEntry(scheme.roles, entry.first, entry.second);
    return scheme;
}

EffectParameter readEffectParameter(const gl_effect_parameter *p) {
    if (!p) return {};
    std::string name = readText(p->name);
    // The tag selects the payload member, and no other member is touched. The name lies outside
    // the payload and is the same for all kinds.
    switch (p->tag) {
    case 0: return EffectParameter_Color{std::move(name), readEffectColor(p->payload.color)};
    case 1: return EffectParameter_Palette{std::move(name), readList(p->payload.palette, readEffectColor)};
    case 2: {
        const auto &f = p->payload.float_;
        return EffectParameter_Float{std::move(name), f.value, f.min, f.max};
    }
    case 3: {
        const auto &i = p->payload.integer;
        return EffectParameter_Integer{std::move(name), i.value, i.min, i.max};
    }
    // Flags arrive as numbers, and any value other than 0 counts as true.
    case 4: return EffectParameter_Boolean{std::move(name), p->payload.boolean != 0};
    default: badTag("EffectParameter", p->tag);
    }
}

Effect readEffect(const gl_effect *p) {
    if (!p) return {};
    Effect effect;
    effect.id = readText(p->id);
    effect.embeddedFrom = readOptionalText(p->embedded_from);
    effect.name = readText(p->name);
    effect.runtime = readEnum<EffectRuntime>(p->runtime);
    effect.source = readText(p->source);
    effect.parameters = readList(p->parameters, readEffectParameter);
    return effect;
}

// For a layer, null means that it has no effect. readEffect alone would answer null with a default
// Effect, which could not be told from a real one with empty fields.
std::optional<Effect> readOptionalEffect(const gl_effect *p) {
    if (!p) return std::nullopt;
    return readEffect(p);
}

EffectItem readEffectItem(const gl_effect_item *p) {
    if (!p) return {};
    return EffectItem{readText(p->id), readText(p->name), p->flag != 0, p->first_time, p->second_time};
}

Interpolation readInterpolation(const gl_interpolation *p) {
    if (!p) return {};
    // field0 is read for tags 0, 4 and 5 and field1 only for tag 5; for the other tags their
    // contents are ignored.
    switch (p->tag) {
    case 0: return Interpolation_Step{p->field0};
    case 1: return Interpolation_Linear{};
    case 2: return Interpolation_Cosine{};
    case 3: return Interpolation_CatmullRom{};
    case 4: return Interpolation_Bezier{p->field0};
    case 5: return Interpolation_StrokeBezier{p->field0, p->field1};
    default: badTag("Interpolation", p->tag);
    }
}

Key readKey(const gl_key *p) {
    if (!p) return {};
    // The interpolation is stored inside the key and not behind a pointer, so its address is not
    // null once p has been checked.
    return Key{p->t, p->value, readInterpolation(&p->interpolation)};
}

Curve readCurve(const gl_curve *p) {
    if (!p) return {};
    return Curve{readList(p->field0, readKey)};
}

CurveParameters readCurveParameters(const gl_curve_parameters *p) {
    if (!p) return {};
    // The meaning of a position depends on the tag. Tags 1 and 2 use frequency, width, min, max;
    // tag 3 uses frequencyA, widthA, frequencyB, widthB, min, max. So f[3] is max for a low pass
    // but widthB for a band pass.
    const double *f = p->fields;
    switch (p->tag) {
    case 0: return CurveParameters_Custom{};
    case 1: return CurveParameters_LowPass{f[0], f[1], f[2], f[3]};
    case 2: return CurveParameters_HighPass{f[0], f[1], f[2], f[3]};
    case 3: return CurveParameters_BandPass{f[0], f[1], f[2], f[3], f[4], f[5]};
    default: badTag("CurveParameters", p->tag);
    }
}

Binding readBinding(const gl_binding *p) {
    if (!p) return {};
    // Tags run in the same order as the binding names in json.cpp. option is converted only for
    // tags 2 to 5, so whatever it holds for the others cannot cause an error.
    switch (p->tag) {
    case 0: return Binding_Beat{};
    case 1: return Binding_Downbeat{};
    case 2: return Binding_EqHigh{readEnum<EqBindingOption>(p->option)};
    case 3: return Binding_EqMidHigh{readEnum<EqBindingOption>(p->option)};
    case 4: return Binding_EqMidLow{readEnum<EqBindingOption>(p->option)};
    case 5: return Binding_EqLow{readEnum<EqBindingOption>(p->option)};
    case 6: return Binding_Highs{};
    case 7: return Binding_MidHighs{};
    case 8: return Binding_MidLows{};
    case 9: return Binding_Lows{};
    default: badTag("Binding", p->tag);
    }
}

LayerTransform readLayerTransform(const gl_layer_transform *p) {
    if (!p) return {};
    return LayerTransform{readCurve(&p->curve), readCurveParameters(&p->curve_parameters), readBinding(&p->binding),
                          readEnum<Target>(p->target)};
}

Layer readLayer(const gl_layer *p) {
    if (!p) return {};
    // The effect may be missing, but a null transforms list simply becomes an empty one.
    return Layer{readText(p->name), readOptionalEffect(p->effect), readList(p->transforms, readLayerTransform),
                 readEnum<Blend>(p->blend)};
}

EffectMix readEffectMix(const gl_effect_mix *p) {
    if (!p) return {};
    EffectMix mix;
    mix.id = readText(p->id);
    mix.name = readText(p->name);
    mix.layers = readList(p->layers, readLayer);
    // The scene id sits behind a pointer so that null can mean "no scene". A pointer to 0 sets the
    // id to 0.
    if (p->scene_id) mix.sceneId = *p->scene_id;
    mix.fixtureId = readOptionalText(p->fixture_id);
    return mix;
}

EffectMixItem readEffectMixItem(const gl_effect_mix_item *p) {
    if (!p) return {};
    return EffectMixItem{readText(p->id), readText(p->name), p->first_time, p->second_time};
}

FixtureState readFixtureState(const gl_fixture_state *p) {
    if (!p) return {};
    return FixtureState{readOptionalText(p->effect_mix_id), static_cast<double>(p->brightness), p->is_on != 0};
}

Scene readScene(const gl_scene *p) {
    if (!p) return {};
    Scene scene;
    scene.id = p->id;
    scene.name = readText(p->name);
    // Reads all pairs before any is added; a bad tag deep inside one of them throws, and the
    // half-built scene is dropped. The entries are then moved into the map, which avoids copying
    // whole effect mixes.
    auto fixtures = readList(p->fixtures, [](const gl_record_string_fixture_state *e) {
        return std::pair{readText(e->key), readFixtureState(&e->value)};
    });
    for (auto &entry : fixtures) putEntry(scene.fixtures, std::move(entry.first), std::move(entry.second));
    auto mixes = readList(p->effect_mixes, [](const gl_record_string_effect_mix *e) {
        return std::pair{readText(e->key), readEffectMix(&e->value)};
    });
    for (auto &entry : mixes) putEntry(scene.effectMixes, std::move(entry.first), std::move(entry.second));
    scene.colorScheme = readEffectColorScheme(&p->color_scheme);
    return scene;
}

Channel readChannel(const gl_channel *p) {
    if (!p) return {};
    return Channel{readText(p->name), p->enabled != 0};
}

AudioConfig readAudioConfig(const gl_audio_config *p) {
    if (!p) return {};
    return AudioConfig{readText(p->id), readText(p->name), readList(p->channels, readChannel)};
}

MidiPortUniqueId readMidiPortUniqueId(const gl_midi_port_unique_id *p) {
    if (!p) return {};
    switch (p->tag) {
    case 0: return MidiPortUniqueId_String{readText(p->field0.string)};
    // Converting to unsigned works modulo 2^64: if the number arrives as a signed -1, it becomes
    // 18446744073709551615.
    case 1: return MidiPortUniqueId_Number{static_cast<std::uint64_t>(p->field0.number)};
    default: badTag("MidiPortUniqueId", p->tag);
    }
}

MidiPortId readMidiPortId(const gl_midi_port_id *p) {
    if (!p) return {};
    return MidiPortId{readText(p->name), readMidiPortUniqueId(&p->unique_id)};
}

MidiEvent readMidiEvent(const gl_midi_event *p) {
    if (!p) return {};
    return MidiEvent{readMidiPortId(&p->port), p->channel, p->note};
}

MidiAction readMidiAction(const gl_midi_action *p) {
    if (!p) return {};
    // There is only one kind of action. Without this test, any other tag would be taken as a
    // request to activate scene_id.
    if (p->tag != 0) badTag("MidiAction", p->tag);
    return MidiAction_ActivateScene{p->scene_id};
}

MidiBinding readMidiBinding(const gl_midi_binding *p) {
    if (!p) return {};
    return MidiBinding{readMidiEvent(&p->event), readMidiAction(&p->action)};
}

FixtureHealth readFixtureHealth(const gl_fixture_health *p) {
    if (!p) return {};
    // The message is read for tags 1 to 3 only; an ok state ignores it.
    switch (p->tag) {
    case 0: return FixtureHealth_Ok{};
    case 1: return FixtureHealth_Unreachable{readText(p->message)};
    case 2: return FixtureHealth_Warning{readText(p->message)};
    case 3: return FixtureHealth_Error{readText(p->message)};
    default: badTag("FixtureHealth", p->tag);
    }
}

SegmentDefinition readSegmentDefinition(const gl_segment_definition *p) {
    if (!p) return {};
    // The id is taken as it comes, even when empty. Numbering by position happens only when a
    // FixtureDevice is read from JSON.
    return SegmentDefinition{readText(p->name), p->start, p->end, readText(p->id)};
}

FixtureDevice readFixtureDevice(const gl_fixture_device *p) {
    if (!p) return {};
    FixtureDevice device;
    device.id = readText(p->id);
    device.name = readText(p->name);
    device.model = readText(p->model);
    device.lightCount = p->light_count;
    device.fps = p->fps;
    device.health = readFixtureHealth(&p->health);
    device.extraText = readText(p->extra_text);
    device.segments = readList(p->segments, readSegmentDefinition);
    return device;
}

FixtureAddress readFixtureAddress(const gl_fixture_address *p) {
    if (!p) return {};
    // The four texts are matched to the fields of FixtureAddress by position, so exchanging two of
    // them would still compile.
    return FixtureAddress{readText(p->first_text), readText(p->name), readText(p->third_text),
                          readText(p->ip_address), p->port};
}

FixtureResult readFixtureResult(const gl_fixture_result *p) {
    if (!p) return {};
    return FixtureResult{readText(p->id), readEnum<FixtureType>(p->type), readFixtureAddress(&p->address)};
}

UIConfig readUiConfig(const gl_ui_config *p) {
    if (!p) return {};
    return UIConfig{static_cast<double>(p->window_width), static_cast<double>(p->window_height)};
}

// The take functions from here on pair a reader with the free function of the same struct. Free is
// a template argument of type void (*)(T *) noexcept, so a free function for another struct does
// not compile.
std::string takeText(gl_text *p) { return take<gl_text, wire::freeText>(p, readText); }
// Differs from takeText only in its reader, which can report that there is no text; the free
// function is the same.
std::optional<std::string> takeOptionalText(gl_text *p) {
    return take<gl_text, wire::freeText>(p, readOptionalText);
}
// Plain integers need no model type, so the reader comes from wire as well.
std::vector<std::int64_t> takeInt64List(gl_list_prim_i_64_strict *p) {
    return take<gl_list_prim_i_64_strict, wire::freeInt64List>(p, wire::readInt64List);
}
UIConfig takeUiConfig(gl_ui_config *p) { return take<gl_ui_config, wire::freeUiConfig>(p, readUiConfig); }
RgbColor takeRgbColor(gl_rgb_color *p) { return take<gl_rgb_color, wire::freeRgbColor>(p, readRgbColor); }
ColorModifier takeColorModifier(gl_color_modifier *p) {
    return take<gl_color_modifier, wire::freeColorModifier>(p, readColorModifier);
}
ColorReference takeColorReference(gl_color_reference *p) {
    return take<gl_color_reference, wire::freeColorReference>(p, readColorReference);
}
EffectColor takeEffectColor(gl_effect_color *p) {
    return take<gl_effect_color, wire::freeEffectColor>(p, readEffectColor);
}
EffectColorScheme takeEffectColorScheme(gl_effect_color_scheme *p) {
    return take<gl_effect_color_scheme, wire::freeEffectColorScheme>(p, readEffectColorScheme);
}
Effect takeEffect(gl_effect *p) { return take<gl_effect, wire::freeEffect>(p, readEffect); }
EffectItem takeEffectItem(gl_effect_item *p) { return take<gl_effect_item, wire::freeEffectItem>(p, readEffectItem); }
Curve takeCurve(gl_curve *p) { return take<gl_curve, wire::freeCurve>(p, readCurve); }
CurveParameters takeCurveParameters(gl_curve_parameters *p) {
    return take<gl_curve_parameters, wire::freeCurveParameters>(p, readCurveParameters);
}
EffectMix takeEffectMix(gl_effect_mix *p) { return take<gl_effect_mix, wire::freeEffectMix>(p, readEffectMix); }
EffectMixItem takeEffectMixItem(gl_effect_mix_item *p) {
    return take<gl_effect_mix_item, wire::freeEffectMixItem>(p, readEffectMixItem);
}
// The parts of a scene go through read functions and not take functions, so there is a single
// free, made on the outer struct after everything is copied or the read has thrown.
Scene takeScene(gl_scene *p) { return take<gl_scene, wire::freeScene>(p, readScene); }
AudioConfig takeAudioConfig(gl_audio_config *p) {
    return take<gl_audio_config, wire::freeAudioConfig>(p, readAudioConfig);
}
MidiPortId takeMidiPortId(gl_midi_port_id *p) { return take<gl_midi_port_id, wire::freeMidiPortId>(p, readMidiPortId); }
MidiEvent takeMidiEvent(gl_midi_event *p) { return take<gl_midi_event, wire::freeMidiEvent>(p, readMidiEvent); }
MidiBinding takeMidiBinding(gl_midi_binding *p) {
    return take<gl_midi_binding, wire::freeMidiBinding>(p, readMidiBinding);
}
FixtureDevice takeFixtureDevice(gl_fixture_device *p) {
    return take<gl_fixture_device, wire::freeFixtureDevice>(p, readFixtureDevice);
}
FixtureResult takeFixtureResult(gl_fixture_result *p) {
    return take<gl_fixture_result, wire::freeFixtureResult>(p, readFixtureResult);
}

} // namespace gl::model
