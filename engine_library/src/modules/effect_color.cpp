// Colours and colour schemes.
#include "core/ids.hpp"
#include "modules/library_documents.hpp"
#include "model/read.hpp"
#include "wire/arguments.hpp"
#include "model/replies.hpp"
#include "render/colors.hpp"

using gl::wire::Reply;
namespace model = gl::model;

namespace gl::library {

// Builds the scheme in memory only; it enters the library when the app sends it back through
// effect_color_scheme_write. The fresh id keeps that later write from landing on a scheme already
// stored.
model::EffectColorScheme newColorScheme() {
    using model::ColorRole;
    model::EffectColorScheme scheme;
    scheme.id = freshId("scheme");
    scheme.name = "New Colour Scheme";
    scheme.roles = {
        {ColorRole::primary, {0xFF, 0x4F, 0x8B}},   {ColorRole::secondary, {0x3D, 0x8B, 0xFF}},
        {ColorRole::tertiary, {0xFF, 0xC1, 0x3D}},  {ColorRole::strobe, {0xFF, 0xFF, 0xFF}},
        {ColorRole::spot, {0x8A, 0x5C, 0xFF}},      {ColorRole::wash, {0x1F, 0xD1, 0xB2}},
        {ColorRole::custom, {0xFF, 0x7A, 0x2F}},
    };
    return scheme;
}

} // namespace gl::library

extern "C" {

gl_reply_object *engine_wire__effect_color__effect_color_scheme_get_color(gl_effect_color_scheme *scheme,
                                                                          gl_color_reference *reference) {
    // Both arguments are released whatever fails.
    gl::wire::Owned<gl_effect_color_scheme, gl::wire::freeEffectColorScheme> ownedScheme(scheme);
    gl::wire::Owned<gl_color_reference, gl::wire::freeColorReference> ownedReference(reference);
    // The job may capture by reference because its reply is this call's return value, so it
    // finishes while both holders are still alive. The schemes are read, not taken, since the
    // holders do the releasing.
    return gl::runSync([&] {
        return Reply::success(model::toReply(
            gl::render::resolve(model::readEffectColorScheme(scheme), model::readColorReference(reference))));
    });
}

gl_reply_object *engine_wire__effect_color__effect_color_scheme_create(void) {
    return gl::runSync([] { return Reply::success(model::toReply(gl::library::newColorScheme())); });
}

void engine_wire__effect_color__effect_color_scheme_read_all(int64_t port) {
    gl::runAsync(port, [] {
        std::vector<Reply> schemes;
        for (const auto &s : gl::library::all<model::EffectColorScheme>(gl::library::kColorSchemes))
            schemes.push_back(model::toReply(s));
        return Reply::success(Reply::list(std::move(schemes)));
    });
}

void engine_wire__effect_color__effect_color_scheme_delete(int64_t port, gl_effect_color_scheme *scheme) {
    gl::entry(port, [&] {
        // The argument becomes a plain value before the job is queued, and the job captures that
        // value: it may run after this call has returned and must not touch the caller's pointer.
        // Only the id matters for deletion; the other fields are ignored.
        auto s = model::takeEffectColorScheme(scheme);
        gl::runAsync(port, [s] {
            gl::library::store().remove(gl::library::kColorSchemes, s.id);
            return Reply::success(Reply::null());
        });
    });
}

void engine_wire__effect_color__effect_color_scheme_write(int64_t port, gl_effect_color_scheme *scheme) {
    gl::entry(port, [&] {
        auto s = model::takeEffectColorScheme(scheme);
        gl::runAsync(port, [s] {
            // The id is the key the scheme is stored under, so a scheme without one is refused
            // before anything is written.
            if (s.id.empty()) throw gl::EngineFailure("a colour scheme needs an id");
            gl::library::put(gl::library::kColorSchemes, s.id, s);
            return Reply::success(Reply::null());
        });
    });
}

// Each channel is a uint8_t, so 0 to 255 holds by type and no range check is needed. For example
// 255, 79, 139 gives the primary colour of a new scheme. The result is a fixed RGB colour, not a
// reference to a scheme's role.
void engine_wire__effect_color__effect_color_from_rgb(int64_t port, uint8_t r, uint8_t g, uint8_t b) {
    gl::runAsync(port, [r, g, b] { return Reply::success(model::toReply(model::EffectColor{model::RgbColor{r, g, b}})); });
}

} // extern "C"
