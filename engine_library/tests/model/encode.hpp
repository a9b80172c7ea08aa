// Fills argument structs from model values the way the host does: everything in
// memory from the engine's own allocators, so a take* releasing it leaves no leak.
#pragma once

#include "glimmerloom_engine.h"
#include "model/types.hpp"

#include <cstring>
#include <string>

namespace gl::model::test {

// Turns model values into the C structs that the engine's functions take as arguments. An encode
// function allocates one box and returns its pointer, while a fill function writes into a struct
// that already exists, such as a list element or a member held by value. Where a type has both,
// encode allocates and then calls fill, so the two forms cannot drift apart. Nested values go the
// same way down to texts and numbers, and the result owns the whole tree. A variant is sent as a
// tag equal to its index, so the order of its alternatives is part of the interface.
inline gl_text *text(const std::string &s) {
    gl_text *t = engine_cst_new_list_prim_u_8_strict(static_cast<int32_t>(s.size()));
    // The length is in bytes, so an é in UTF-8 counts as two, and no terminator is added. An empty
    // string skips the copy, because memcpy must not be given a null pointer even for zero bytes.
    if (!s.empty()) std::memcpy(t->ptr, s.data(), s.size());
    return t;
}

// Null means absent. A string that is present but empty still gets a list of length zero, so the
// two stay distinct.
inline gl_text *optionalText(const std::optional<std::string> &s) { return s ? text(*s) : nullptr; }

// The value is narrowed to 32 bits. 0.5 comes back unchanged, but 0.1 comes back as about
// 0.100000001, so exact comparisons need values that a float can hold.
inline float *boxedFloat(const std::optional<double> &v) {
    return v ? engine_cst_new_box_autoadd_f_32(static_cast<float>(*v)) : nullptr;
}

inline gl_rgb_color *encode(const RgbColor &v) {
    auto *p = engine_cst_new_box_autoadd_rgb_color();
    *p = gl_rgb_color{v.r, v.g, v.b};
    return p;
}

inline gl_color_modifier *encode(const ColorModifier &v) {
    auto *p = engine_cst_new_box_autoadd_color_modifier();
    // Each present part gets its own box, so a modifier with just a brightness is one struct, one
    // float box and two null pointers.
    p->brightness = boxedFloat(v.brightness);
    p->saturation = boxedFloat(v.saturation);
    p->hue = boxedFloat(v.hue);
    return p;
}

inline gl_color_reference *encode(const ColorReference &v) {
    auto *p = engine_cst_new_box_autoadd_color_reference();
    p->role = enumIndex(v.role);
    // A null modifier says there is none, which is not the same as a modifier box whose three
    // parts are null.
    p->modifier = v.modifier ? encode(*v.modifier) : nullptr;
    return p;
}

// The tag tells the reader which member of field0 was set; the other one must not be read. The
// else branch uses std::get, which throws if the variant holds anything but a ColorReference, so a
// new alternative needs its own branch here.
inline void fill(gl_effect_color *p, const EffectColor &v) {
    p->tag = static_cast<int32_t>(v.index());
    if (const auto *rgb = std::get_if<RgbColor>(&v)) p->field0.rgb_color = encode(*rgb);
    else p->field0.color_reference = encode(std::get<ColorReference>(v));
}

inline gl_effect_color *encode(const EffectColor &v) {
    auto *p = engine_cst_new_box_autoadd_effect_color();
    fill(p, v);
    return p;
}

inline void fill(gl_effect_color_scheme *p, const EffectColorScheme &v) {
    p->id = text(v.id);
    p->name = text(v.name);
    p->roles = engine_cst_new_list_record_color_role_rgb_color(static_cast<int32_t>(v.roles.size()));
    for (size_t i = 0; i < v.roles.size(); ++i) {
        const auto &[role, c] = v.roles[i];
        // The role and colour are stored inside the list element, so an entry has no allocation of
        // its own beyond the list.
        p->roles->ptr[i] = gl_record_color_role_rgb_color{enumIndex(role), gl_rgb_color{c.r, c.g, c.b}};
    }
}

inline gl_effect_color_scheme *encode(const EffectColorScheme &v) {
    auto *p = engine_cst_new_box_autoadd_effect_color_scheme();
    fill(p, v);
    return p;
}

inline void fill(gl_effect_parameter *p, const EffectParameter &v) {
    p->tag = static_cast<int32_t>(v.index());
    // The name sits outside the payload because each kind of parameter has one; the payload below
    // depends on the tag.
    p->name = text(parameterName(v));
    if (const auto *c = std::get_if<EffectParameter_Color>(&v)) {
        p->payload.color = encode(c->value);
    } else if (const auto *pal = std::get_if<EffectParameter_Palette>(&v)) {
        p->payload.palette = engine_cst_new_list_effect_color(static_cast<int32_t>(pal->colors.size()));
        // Palette entries lie inside the list, so they are filled in place. Each still allocates a
        // box for the colour or reference it points to.
        for (size_t i = 0; i < pal->colors.size(); ++i) fill(&p->payload.palette->ptr[i], pal->colors[i]);
    } else if (const auto *f = std::get_if<EffectParameter_Float>(&v)) {
        // Value and limits are narrowed to 32-bit floats, so a round trip is exact just for
        // numbers such as 0.5 or -1 that a float can hold.
        p->payload.float_.value = static_cast<float>(f->value);
        p->payload.float_.min = static_cast<float>(f->min);
        p->payload.float_.max = static_cast<float>(f->max);
    } else if (const auto *n = std::get_if<EffectParameter_Integer>(&v)) {
        // The three numbers must fit in 32 bits to arrive unchanged.
        p->payload.integer.value = static_cast<int32_t>(n->value);
        p->payload.integer.min = static_cast<int32_t>(n->min);
        p->payload.integer.max = static_cast<int32_t>(n->max);
    } else {
        // This is the last alternative: std::get throws for any other, so a new kind of parameter
        // needs a branch above.
        p->payload.boolean = std::get<EffectParameter_Boolean>(v).value ? 1 : 0;
    }
}

inline void fill(gl_effect *p, const Effect &v) {
    p->id = text(v.id);
    p->embedded_from = optionalText(v.embeddedFrom);
    p->name = text(v.name);
    p->runtime = enumIndex(v.runtime);
    p->source = text(v.source);
    p->parameters = engine_cst_new_list_effect_parameter(static_cast<int32_t>(v.parameters.size()));
    for (size_t i = 0; i < v.parameters.size(); ++i) fill(&p->parameters->ptr[i], v.parameters[i]);
}

inline gl_effect *encode(const Effect &v) {
    auto *p = engine_cst_new_box_autoadd_effect();
    fill(p, v);
    return p;
}

inline gl_effect_item *encode(const EffectItem &v) {
    auto *p = engine_cst_new_box_autoadd_effect_item();
    p->id = text(v.id);
    p->name = text(v.name);
    p->flag = v.flag ? 1 : 0;
    p->first_time = v.firstTime;
    p->second_time = v.secondTime;
    return p;
}

// The fields have meaning just for the cases that carry them. Step and Bezier set field0,
// StrokeBezier sets both, and for the rest the tag alone is written, so a reader must look at the
// tag first.
inline void fill(gl_interpolation *p, const Interpolation &v) {
    p->tag = static_cast<int32_t>(v.index());
    if (const auto *s = std::get_if<Interpolation_Step>(&v)) p->field0 = s->field0;
    if (const auto *b = std::get_if<Interpolation_Bezier>(&v)) p->field0 = b->field0;
    if (const auto *sb = std::get_if<Interpolation_StrokeBezier>(&v)) {
        p->field0 = sb->field0;
        p->field1 = sb->field1;
    }
}

inline void fill(gl_curve *p, const Curve &v) {
    p->field0 = engine_cst_new_list_key(static_cast<int32_t>(v.field0.size()));
    for (size_t i = 0; i < v.field0.size(); ++i) {
        auto &k = p->field0->ptr[i];
        k.t = v.field0[i].t;
        k.value = v.field0[i].value;
        // The interpolation is held by value inside the key, so it is filled in place and adds no
        // allocation.
        fill(&k.interpolation, v.field0[i].interpolation);
    }
}

inline gl_curve *encode(const Curve &v) {
    auto *p = engine_cst_new_box_autoadd_curve();
    fill(p, v);
    return p;
}

// The numbers go into one flat array whose layout depends on the tag. The minimum is at index 2
// for a low or high pass but at index 4 for a band pass, which has two frequencies and two widths
// before it. A case without numbers leaves the array untouched.
inline void fill(gl_curve_parameters *p, const CurveParameters &v) {
    p->tag = static_cast<int32_t>(v.index());
    double *f = p->fields;
    std::visit(
        [f](const auto &c) {
            using C = std::decay_t<decltype(c)>;
            // C is the alternative with const and reference removed; without std::decay_t the
            // comparisons would be false for each type.
            if constexpr (std::is_same_v<C, CurveParameters_LowPass> || std::is_same_v<C, CurveParameters_HighPass>) {
                f[0] = c.frequency, f[1] = c.width, f[2] = c.min, f[3] = c.max;
            } else if constexpr (std::is_same_v<C, CurveParameters_BandPass>) {
                f[0] = c.frequencyA, f[1] = c.widthA, f[2] = c.frequencyB, f[3] = c.widthB, f[4] = c.min, f[5] = c.max;
            }
        },
        v);
}

inline gl_curve_parameters *encode(const CurveParameters &v) {
    auto *p = engine_cst_new_box_autoadd_curve_parameters();
    fill(p, v);
    return p;
}

inline void fill(gl_binding *p, const Binding &v) {
    p->tag = static_cast<int32_t>(v.index());
    std::visit(
        [p](const auto &c) {
            // The check is made at compile time for each alternative, so cases without an option
            // compile to nothing and send the tag alone. A new case is picked up here if its
            // option is also called field0.
            if constexpr (requires { c.field0; }) p->option = enumIndex(c.field0);
        },
        v);
}

// The members are held by value, so the curve's key list is the one allocation made for a
// transform.
inline void fill(gl_layer_transform *p, const LayerTransform &v) {
    fill(&p->curve, v.curve);
    fill(&p->curve_parameters, v.curveParameters);
    fill(&p->binding, v.binding);
    p->target = enumIndex(v.target);
}

inline void fill(gl_effect_mix *p, const EffectMix &v) {
    p->id = text(v.id);
    p->name = text(v.name);
    p->layers = engine_cst_new_list_layer(static_cast<int32_t>(v.layers.size()));
    for (size_t i = 0; i < v.layers.size(); ++i) {
        const Layer &layer = v.layers[i];
        // Layers live inside the list, so this is a reference to the element; a copy would lose
        // what is written below.
        gl_layer &l = p->layers->ptr[i];
        l.name = text(layer.name);
        l.effect = layer.effect ? encode(*layer.effect) : nullptr;
        l.transforms = engine_cst_new_list_layer_transform(static_cast<int32_t>(layer.transforms.size()));
        for (size_t t = 0; t < layer.transforms.size(); ++t) fill(&l.transforms->ptr[t], layer.transforms[t]);
        l.blend = enumIndex(layer.blend);
    }
    // The test asks whether an id is present, not whether it is nonzero, so scene 0 gets a box and
    // just a missing id becomes null.
    p->scene_id = v.sceneId ? engine_cst_new_box_autoadd_i_64(*v.sceneId) : nullptr;
    p->fixture_id = optionalText(v.fixtureId);
}

inline gl_effect_mix *encode(const EffectMix &v) {
    auto *p = engine_cst_new_box_autoadd_effect_mix();
    fill(p, v);
    return p;
}

inline gl_effect_mix_item *encode(const EffectMixItem &v) {
    auto *p = engine_cst_new_box_autoadd_effect_mix_item();
    p->id = text(v.id);
    p->name = text(v.name);
    p->first_time = v.firstTime;
    p->second_time = v.secondTime;
    return p;
}

inline gl_scene *encode(const Scene &v) {
    auto *p = engine_cst_new_box_autoadd_scene();
    p->id = v.id;
    p->name = text(v.name);
    p->fixtures = engine_cst_new_list_record_string_fixture_state(static_cast<int32_t>(v.fixtures.size()));
    for (size_t i = 0; i < v.fixtures.size(); ++i) {
        // The entries are written in the order of the model's list, and the state is part of the
        // entry, not a separate box.
        auto &e = p->fixtures->ptr[i];
        const auto &[key, state] = v.fixtures[i];
        e.key = text(key);
        e.value.effect_mix_id = optionalText(state.effectMixId);
        e.value.brightness = static_cast<float>(state.brightness);
        e.value.is_on = state.isOn ? 1 : 0;
    }
    p->effect_mixes = engine_cst_new_list_record_string_effect_mix(static_cast<int32_t>(v.effectMixes.size()));
    for (size_t i = 0; i < v.effectMixes.size(); ++i) {
        p->effect_mixes->ptr[i].key = text(v.effectMixes[i].first);
        fill(&p->effect_mixes->ptr[i].value, v.effectMixes[i].second);
    }
    // The scheme is held by value in the scene, so it is filled here; encode would return a box
    // with nowhere to go.
    fill(&p->color_scheme, v.colorScheme);
    return p;
}

inline gl_audio_config *encode(const AudioConfig &v) {
    auto *p = engine_cst_new_box_autoadd_audio_config();
    p->id = text(v.id);
    p->name = text(v.name);
    p->channels = engine_cst_new_list_channel(static_cast<int32_t>(v.channels.size()));
    for (size_t i = 0; i < v.channels.size(); ++i)
        p->channels->ptr[i] = gl_channel{text(v.channels[i].name), static_cast<uint8_t>(v.channels[i].enabled)};
    return p;
}

inline void fill(gl_midi_port_id *p, const MidiPortId &v) {
    p->name = text(v.name);
    p->unique_id.tag = static_cast<int32_t>(v.uniqueId.index());
    // A numeric id is cast to signed 64 bits and keeps its bit pattern, so 18446744073709551615 is
    // sent as -1 and has to be cast back by the reader.
    if (const auto *s = std::get_if<MidiPortUniqueId_String>(&v.uniqueId)) p->unique_id.field0.string = text(s->field0);
    else p->unique_id.field0.number = static_cast<int64_t>(std::get<MidiPortUniqueId_Number>(v.uniqueId).field0);
}

inline gl_midi_port_id *encode(const MidiPortId &v) {
    auto *p = engine_cst_new_box_autoadd_midi_port_id();
    fill(p, v);
    return p;
}

inline void fill(gl_midi_event *p, const MidiEvent &v) {
    fill(&p->port, v.port);
    p->channel = v.channel;
    p->note = v.note;
}

inline gl_midi_event *encode(const MidiEvent &v) {
    auto *p = engine_cst_new_box_autoadd_midi_event();
    fill(p, v);
    return p;
}

inline gl_midi_binding *encode(const MidiBinding &v) {
    auto *p = engine_cst_new_box_autoadd_midi_binding();
    fill(&p->event, v.event);
    p->action.tag = 0;
    // The tag above is fixed at 0, which fits because std::get throws if the action is anything
    // but ActivateScene.
    p->action.scene_id = std::get<MidiAction_ActivateScene>(v.action).field0;
    return p;
}

inline gl_fixture_device *encode(const FixtureDevice &v) {
    auto *p = engine_cst_new_box_autoadd_fixture_device();
    p->id = text(v.id);
    p->name = text(v.name);
    p->model = text(v.model);
    p->light_count = v.lightCount;
    p->fps = v.fps;
    p->health.tag = static_cast<int32_t>(v.health.index());
    std::visit(
        [p](const auto &c) {
            // The message is set just for health cases that carry a text. For the others it is not
            // written, so it may be read only after checking the tag.
            if constexpr (requires { c.field0; }) p->health.message = text(c.field0);
        },
        v.health);
    p->extra_text = text(v.extraText);
    p->segments = engine_cst_new_list_segment_definition(static_cast<int32_t>(v.segments.size()));
    // The initialiser goes by position: name, start, end, id. Name and id are both texts, so
    // swapping them would still compile and send the wrong values.
    for (size_t i = 0; i < v.segments.size(); ++i)
        p->segments->ptr[i] = gl_segment_definition{text(v.segments[i].name), v.segments[i].start, v.segments[i].end,
                                                    text(v.segments[i].id)};
    return p;
}

inline gl_fixture_result *encode(const FixtureResult &v) {
    auto *p = engine_cst_new_box_autoadd_fixture_result();
    p->id = text(v.id);
    p->type = enumIndex(v.type);
    // The address is part of the result struct, so its four texts hang directly off the result's
    // box.
    p->address.first_text = text(v.address.firstText);
    p->address.name = text(v.address.name);
    p->address.third_text = text(v.address.thirdText);
    p->address.ip_address = text(v.address.ipAddress);
    p->address.port = v.address.port;
    return p;
}

inline gl_ui_config *encode(const UIConfig &v) {
    auto *p = engine_cst_new_box_autoadd_ui_config();
    // Both sizes are narrowed to float; a value such as 800.5 is held exactly.
    p->window_width = static_cast<float>(v.windowWidth);
    p->window_height = static_cast<float>(v.windowHeight);
    return p;
}

} // namespace gl::model::test
