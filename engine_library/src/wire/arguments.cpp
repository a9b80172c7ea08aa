/*
 * Releases argument trees depth first: inner pointers go before the block that holds them, since a
 * block cannot be read once it is freed. Functions ending in Fields release what a struct points
 * to and leave the struct itself, which suits array elements and embedded structs; their
 * counterparts without the suffix free the struct as well. All of it goes through std::free, so
 * the memory must come from the matching malloc family. The read functions at the end copy values
 * out, so their results outlive the arguments.
 */
#include "wire/arguments.hpp"

#include <cstdlib>

namespace gl::wire {

namespace {

// Elements lie inside the single block at ptr, so the callback must release only what an element
// points to, never the element itself. A len of zero or less skips the loop, yet the block and the
// list struct are still freed.
template <typename List, typename Fn>
void freeList(List *list, Fn &&freeElementFields) noexcept {
    if (!list) return;
    if (list->ptr) {
        for (int32_t i = 0; i < list->len; ++i) freeElementFields(&list->ptr[i]);
        std::free(list->ptr);
    }
    std::free(list);
}

// Fits only lists whose elements own no memory; pointers inside the elements would leak.
template <typename List>
void freePlainList(List *list) noexcept {
    freeList(list, [](auto *) {});
}

} // namespace

void freeText(gl_text *text) noexcept { freePlainList(text); }
void freeInt64List(gl_list_prim_i_64_strict *list) noexcept { freePlainList(list); }
void freeUiConfig(gl_ui_config *p) noexcept { std::free(p); }
void freeRgbColor(gl_rgb_color *p) noexcept { std::free(p); }
void freeCurveParameters(gl_curve_parameters *p) noexcept { std::free(p); }

// The three members are separate allocations and may be null, which std::free ignores; p itself is
// dereferenced, hence the guard.
void freeColorModifier(gl_color_modifier *p) noexcept {
    if (!p) return;
    std::free(p->brightness);
    std::free(p->saturation);
    std::free(p->hue);
    std::free(p);
}

void freeColorReference(gl_color_reference *p) noexcept {
    if (!p) return;
    freeColorModifier(p->modifier);
    std::free(p);
}

// Only the member chosen by tag is followed: 0 frees rgb_color, 1 frees color_reference, and other
// values free nothing. p must not be null.
void freeEffectColorFields(gl_effect_color *p) noexcept {
    if (p->tag == 0) freeRgbColor(p->field0.rgb_color);
    else if (p->tag == 1) freeColorReference(p->field0.color_reference);
}

void freeEffectColor(gl_effect_color *p) noexcept {
    if (!p) return;
    freeEffectColorFields(p);
    std::free(p);
}

void freeEffectColorSchemeFields(gl_effect_color_scheme *p) noexcept {
    freeText(p->id);
    freeText(p->name);
    freePlainList(p->roles);
}

void freeEffectColorScheme(gl_effect_color_scheme *p) noexcept {
    if (!p) return;
    freeEffectColorSchemeFields(p);
    std::free(p);
}

static void freeEffectParameterFields(gl_effect_parameter *p) noexcept {
    freeText(p->name);
    if (p->tag == 0) freeEffectColor(p->payload.color);
    else if (p->tag == 1) freeList(p->payload.palette, freeEffectColorFields);
}

void freeEffectFields(gl_effect *p) noexcept {
    freeText(p->id);
    freeText(p->embedded_from);
    freeText(p->name);
    freeText(p->source);
    freeList(p->parameters, freeEffectParameterFields);
}

void freeEffect(gl_effect *p) noexcept {
    if (!p) return;
    freeEffectFields(p);
    std::free(p);
}

void freeEffectItem(gl_effect_item *p) noexcept {
    if (!p) return;
    freeText(p->id);
    freeText(p->name);
    std::free(p);
}

static void freeCurveFields(gl_curve *p) noexcept { freePlainList(p->field0); }

void freeCurve(gl_curve *p) noexcept {
    if (!p) return;
    freeCurveFields(p);
    std::free(p);
}

// The curve is embedded in the transform, so freeCurve would wrongly pass an inner address to
// std::free.
void freeLayerTransformFields(gl_layer_transform *p) noexcept { freeCurveFields(&p->curve); }

static void freeLayerFields(gl_layer *p) noexcept {
    freeText(p->name);
    freeEffect(p->effect);
    freeList(p->transforms, freeLayerTransformFields);
}

void freeEffectMixFields(gl_effect_mix *p) noexcept {
    freeText(p->id);
    freeText(p->name);
    freeList(p->layers, freeLayerFields);
    // scene_id is one plain block, unlike the text members, which also have a buffer behind ptr.
    std::free(p->scene_id);
    freeText(p->fixture_id);
}

void freeEffectMix(gl_effect_mix *p) noexcept {
    if (!p) return;
    freeEffectMixFields(p);
    std::free(p);
}

void freeEffectMixItem(gl_effect_mix_item *p) noexcept {
    if (!p) return;
    freeText(p->id);
    freeText(p->name);
    std::free(p);
}

void freeScene(gl_scene *p) noexcept {
    if (!p) return;
    freeText(p->name);
    freeList(p->fixtures, [](gl_record_string_fixture_state *e) {
        freeText(e->key);
        freeText(e->value.effect_mix_id);
    });
    // Each entry holds its mix by value, so only the mix's fields are released here; the entry
    // goes with the array.
    freeList(p->effect_mixes, [](gl_record_string_effect_mix *e) {
        freeText(e->key);
        freeEffectMixFields(&e->value);
    });
    freeEffectColorSchemeFields(&p->color_scheme);
    std::free(p);
}

void freeAudioConfig(gl_audio_config *p) noexcept {
    if (!p) return;
    freeText(p->id);
    freeText(p->name);
    freeList(p->channels, [](gl_channel *c) { freeText(c->name); });
    std::free(p);
}

void freeMidiPortIdFields(gl_midi_port_id *p) noexcept {
    freeText(p->name);
    // Only tag 0 carries a string to release.
    if (p->unique_id.tag == 0) freeText(p->unique_id.field0.string);
}

void freeMidiPortId(gl_midi_port_id *p) noexcept {
    if (!p) return;
    freeMidiPortIdFields(p);
    std::free(p);
}

void freeMidiEvent(gl_midi_event *p) noexcept {
    if (!p) return;
    freeMidiPortIdFields(&p->port);
    std::free(p);
}

void freeMidiBinding(gl_midi_binding *p) noexcept {
    if (!p) return;
    freeMidiPortIdFields(&p->event.port);
    std::free(p);
}

void freeFixtureHealthFields(gl_fixture_health *p) noexcept {
    // Tags outside 1 to 3 leave message untouched, without even reading it.
    if (p->tag >= 1 && p->tag <= 3) freeText(p->message);
}

void freeFixtureDeviceFields(gl_fixture_device *p) noexcept {
    freeText(p->id);
    freeText(p->name);
    freeText(p->model);
    freeFixtureHealthFields(&p->health);
    freeText(p->extra_text);
    freeList(p->segments, [](gl_segment_definition *s) {
        freeText(s->name);
        freeText(s->id);
    });
}

void freeFixtureDevice(gl_fixture_device *p) noexcept {
    if (!p) return;
    freeFixtureDeviceFields(p);
    std::free(p);
}

void freeFixtureResult(gl_fixture_result *p) noexcept {
    if (!p) return;
    freeText(p->id);
    freeText(p->address.first_text);
    freeText(p->address.name);
    freeText(p->address.third_text);
    freeText(p->address.ip_address);
    std::free(p);
}

std::string readText(const gl_text *text) {
    // A null text, a null buffer and a length of zero or less all read as an empty string.
    if (!text || !text->ptr || text->len <= 0) return {};
    return std::string(reinterpret_cast<const char *>(text->ptr), static_cast<size_t>(text->len));
}

std::optional<std::string> readOptionalText(const gl_text *text) {
    // Keeps absent apart from empty: a null pointer gives nullopt, a present text of length 0
    // gives an empty string.
    if (!text) return std::nullopt;
    return readText(text);
}

std::vector<int64_t> readInt64List(const gl_list_prim_i_64_strict *list) {
    if (!list || !list->ptr || list->len <= 0) return {};
    return std::vector<int64_t>(list->ptr, list->ptr + list->len);
}

} // namespace gl::wire
