// Argument structs as the host builds them: every allocation from the engine's
// allocators. full = false gives the fresh, zeroed structs a host that fills
// nothing would send (every pointer null).
#pragma once

#include "glimmerloom_engine.h"

#include <cstring>
#include <string>

namespace gltest::args {

// The length is the byte count and no terminator is written: "Scène" is 6 bytes in UTF-8. An empty
// string still gets a list from the allocator rather than a null pointer, and the copy is skipped
// for it.
inline gl_text *text(const std::string &s) {
    auto *t = engine_cst_new_list_prim_u_8_strict(static_cast<int32_t>(s.size()));
    if (!s.empty()) std::memcpy(t->ptr, s.data(), s.size());
    return t;
}

// Each component sits in its own box, and the three values differ, so swapped fields show up in a
// comparison.
inline gl_color_modifier *colorModifier() {
    auto *m = engine_cst_new_box_autoadd_color_modifier();
    m->brightness = engine_cst_new_box_autoadd_f_32(0.5f);
    m->saturation = engine_cst_new_box_autoadd_f_32(0.25f);
    m->hue = engine_cst_new_box_autoadd_f_32(0.75f);
    return m;
}

inline gl_color_reference *colorReference() {
    auto *r = engine_cst_new_box_autoadd_color_reference();
    r->role = 3;
    r->modifier = colorModifier();
    return r;
}

inline gl_rgb_color *rgb(uint8_t r, uint8_t g, uint8_t b) {
    auto *c = engine_cst_new_box_autoadd_rgb_color();
    *c = gl_rgb_color{r, g, b};
    return c;
}

// tag 0 holds a boxed rgb colour, tag 1 a colour reference.
inline void fillEffectColor(gl_effect_color *c, int32_t tag) {
    // The tag decides which member of field0 holds the pointer, so the two have to be set
    // together. Any tag other than 0 takes the reference branch.
    c->tag = tag;
    if (tag == 0) c->field0.rgb_color = rgb(1, 2, 3);
    else c->field0.color_reference = colorReference();
}

// Fills a scheme in place, since a scene embeds its scheme by value while scheme() allocates a
// box; both get the same contents.
inline void fillScheme(gl_effect_color_scheme *s) {
    s->id = text("scheme-1");
    s->name = text("Sunset");
    s->roles = engine_cst_new_list_record_color_role_rgb_color(2);
    s->roles->ptr[0] = {0, {255, 0, 0}};
    s->roles->ptr[1] = {6, {0, 0, 255}};
}

inline gl_effect_color_scheme *scheme(bool full) {
    auto *s = engine_cst_new_box_autoadd_effect_color_scheme();
    if (full) fillScheme(s);
    return s;
}

inline gl_effect *effect(bool full) {
    auto *e = engine_cst_new_box_autoadd_effect();
    if (!full) return e;
    e->id = text("effect-1");
    e->embedded_from = text("effect-0");
    e->name = text("Scène");
    e->runtime = 1;
    e->source = text("export function render() {}");
    e->parameters = engine_cst_new_list_effect_parameter(5);
    // Builds one parameter for each tag from 0 to 4: colour, palette, float, integer, boolean. The
    // payload member written in the switch has to match the tag, and a new kind needs a longer
    // list as well as a case.
    for (int32_t i = 0; i < 5; ++i) {
        auto &p = e->parameters->ptr[i];
        p.tag = i;
        p.name = text("parameter " + std::to_string(i));
        switch (i) {
        case 0:
            p.payload.color = engine_cst_new_box_autoadd_effect_color();
            fillEffectColor(p.payload.color, 1);
            break;
        case 1:
            p.payload.palette = engine_cst_new_list_effect_color(2);
            // The palette holds one colour of each form, a plain rgb and a reference.
            fillEffectColor(&p.payload.palette->ptr[0], 0);
            fillEffectColor(&p.payload.palette->ptr[1], 1);
            break;
        case 2: p.payload.float_ = {0.5f, 0, 1}; break;
        case 3: p.payload.integer = {3, 0, 10}; break;
        default: p.payload.boolean = 1; break;
        }
    }
    return e;
}

inline gl_list_key *keys(int32_t n) {
    auto *k = engine_cst_new_list_key(n);
    // The division is done in double: with n = 3 the first values are 0, 1/3 and 2/3, rising and
    // staying below 1. Integer division would make them all 0.
    for (int32_t i = 0; i < n; ++i) k->ptr[i] = gl_key{i / double(n), 0.5, {1, 0, 0}};
    return k;
}

inline gl_curve *curve(bool full) {
    auto *c = engine_cst_new_box_autoadd_curve();
    if (full) c->field0 = keys(3);
    return c;
}

inline gl_curve_parameters *curveParameters() {
    auto *p = engine_cst_new_box_autoadd_curve_parameters();
    p->tag = 3;
    for (int i = 0; i < 6; ++i) p->fields[i] = i;
    return p;
}

inline void fillEffectMix(gl_effect_mix *m) {
    m->id = text("mix-1");
    m->name = text("Pulse");
    m->layers = engine_cst_new_list_layer(2);
    for (int32_t i = 0; i < 2; ++i) {
        auto &layer = m->layers->ptr[i];
        layer.name = text("layer");
        // Only the first layer carries an effect; the second covers the null pointer.
        layer.effect = i == 0 ? effect(true) : nullptr;
        layer.transforms = engine_cst_new_list_layer_transform(2);
        layer.transforms->ptr[0].curve.field0 = keys(2);
        layer.transforms->ptr[0].binding = {2, 1};
        // The second transform gets only this tag, so its curve pointer stays null as allocated.
        layer.transforms->ptr[1].curve_parameters.tag = 1;
        layer.blend = 1;
    }
    m->scene_id = engine_cst_new_box_autoadd_i_64(42);
    m->fixture_id = text("fixture-1");
}

inline gl_effect_mix *effectMix(bool full) {
    auto *m = engine_cst_new_box_autoadd_effect_mix();
    if (full) fillEffectMix(m);
    return m;
}

inline gl_scene *scene(bool full) {
    auto *s = engine_cst_new_box_autoadd_scene();
    if (!full) return s;
    s->id = 7;
    s->name = text("Evening");
    s->fixtures = engine_cst_new_list_record_string_fixture_state(2);
    s->fixtures->ptr[0].key = text("fixture-1");
    // The first fixture names its mix by the id that fillEffectMix writes, "mix-1"; the second has
    // a null mix id.
    s->fixtures->ptr[0].value = {text("mix-1"), 0.8f, 1};
    s->fixtures->ptr[1].key = text("fixture-2");
    s->fixtures->ptr[1].value = {nullptr, 1.0f, 0};
    s->effect_mixes = engine_cst_new_list_record_string_effect_mix(1);
    s->effect_mixes->ptr[0].key = text("fixture-1");
    // The mix lies inside the list record, so it is filled where it stands; its fixture_id equals
    // the record's key.
    fillEffectMix(&s->effect_mixes->ptr[0].value);
    fillScheme(&s->color_scheme);
    return s;
}

inline gl_effect_item *effectItem(bool full) {
    auto *i = engine_cst_new_box_autoadd_effect_item();
    if (full) *i = gl_effect_item{text("effect-1"), text("Glow"), 1, 1, 2};
    return i;
}

inline gl_effect_mix_item *effectMixItem(bool full) {
    auto *i = engine_cst_new_box_autoadd_effect_mix_item();
    if (full) *i = gl_effect_mix_item{text("mix-1"), text("Pulse"), 1, 2};
    return i;
}

inline gl_audio_config *audioConfig(bool full) {
    auto *a = engine_cst_new_box_autoadd_audio_config();
    if (!full) return a;
    a->id = text("hw:0");
    a->name = text("USB input");
    a->channels = engine_cst_new_list_channel(2);
    a->channels->ptr[0] = {text("left"), 1};
    a->channels->ptr[1] = {text("right"), 0};
    return a;
}

inline gl_fixture_device *fixtureDevice(bool full) {
    auto *d = engine_cst_new_box_autoadd_fixture_device();
    if (!full) return d;
    d->id = text("device-1");
    d->name = text("Strip");
    d->model = text("LS-60");
    d->light_count = 60;
    d->fps = 40;
    d->health = {2, text("weak signal")};
    d->extra_text = text("extra");
    // With both ends counted as inside, the two ranges cover the 60 lights without gap or overlap:
    // 0 to 29 and 30 to 59 are 30 lights each.
    d->segments = engine_cst_new_list_segment_definition(2);
    d->segments->ptr[0] = {text("left"), 0, 29};
    d->segments->ptr[1] = {text("right"), 30, 59};
    return d;
}

inline gl_fixture_result *fixtureResult(bool full) {
    auto *r = engine_cst_new_box_autoadd_fixture_result();
    if (!full) return r;
    r->id = text("result-1");
    r->type = 1;
    r->address = {text("first"), text("name"), text("third"), text("192.168.1.20"), 4048};
    return r;
}

// The unique id is either text or a number, told apart by the tag: 0 goes with field0.string, 1
// with field0.number. midiEvent uses the text form and midiBinding the number, so both get built.
inline void fillMidiPortId(gl_midi_port_id *p, bool stringId) {
    p->name = text("Pad controller");
    if (stringId) {
        p->unique_id.tag = 0;
        p->unique_id.field0.string = text("usb-1");
    } else {
        p->unique_id.tag = 1;
        p->unique_id.field0.number = -1; // all 64 bits set
    }
}

inline gl_midi_port_id *midiPortId(bool full) {
    auto *p = engine_cst_new_box_autoadd_midi_port_id();
    if (full) fillMidiPortId(p, true);
    return p;
}

inline gl_midi_event *midiEvent(bool full) {
    auto *e = engine_cst_new_box_autoadd_midi_event();
    if (!full) return e;
    fillMidiPortId(&e->port, true);
    e->channel = 9;
    e->note = 36;
    return e;
}

inline gl_midi_binding *midiBinding(bool full) {
    auto *b = engine_cst_new_box_autoadd_midi_binding();
    if (!full) return b;
    fillMidiPortId(&b->event.port, false);
    b->event.channel = 1;
    b->event.note = 60;
    b->action = {0, 7};
    return b;
}

// Here full = false gives a list of length 0 instead of a zeroed struct, and the loop then writes
// nothing. The full list is 3, 2, 1, in falling order, so a receiver that sorted or reversed it
// would be noticed.
inline gl_list_prim_i_64_strict *ids(bool full) {
    auto *l = engine_cst_new_list_prim_i_64_strict(full ? 3 : 0);
    for (int32_t i = 0; i < l->len; ++i) l->ptr[i] = 3 - i;
    return l;
}

// With full = false this is an empty text, not a null pointer, so a caller that wants to send null
// has to pass it directly.
inline gl_text *optText(bool full, const std::string &s) { return full ? text(s) : text(""); }

} // namespace gltest::args
