/*
 * Resolves an effect's colours against a scheme into 8-bit light colours. A modified reference
 * goes from its role's stored colour through fractional RGB to HSV, takes its offsets there and
 * comes back the same way, while a plain colour passes straight through. Nothing is kept between
 * calls.
 */
#include "render/colors.hpp"

#include <algorithm>
#include <cmath>

namespace gl::render {

using namespace model;

// The largest channel picks a 120-degree sector and the other two shift the hue within it. Black
// and greys have no hue and get 0.
Hsv toHsv(const Rgb &c) {
    const double mx = std::max({c.r, c.g, c.b}), mn = std::min({c.r, c.g, c.b});
    const double d = mx - mn;
    Hsv out{0, mx > 0 ? d / mx : 0, mx};
    if (d > 0) {
        if (mx == c.r) out.h = 60 * std::fmod((c.g - c.b) / d, 6.0);
        else if (mx == c.g) out.h = 60 * ((c.b - c.r) / d + 2);
        else out.h = 60 * ((c.r - c.g) / d + 4);
        // The red sector reaches below zero: r 1, g 0, b 0.5 gives -30, stored as 330.
        if (out.h < 0) out.h += 360;
    }
    return out;
}

Rgb fromHsv(const Hsv &in) {
    double h = std::isfinite(in.h) ? std::fmod(in.h, 360.0) : 0;
    if (h < 0) h += 360;
    const double s = clamp01(in.s), v = clamp01(in.v);
    const double c = v * s, x = c * (1 - std::fabs(std::fmod(h / 60, 2.0) - 1)), m = v - c;
    double r = 0, g = 0, b = 0;
    switch (static_cast<int>(h / 60) % 6) {
    case 0: r = c, g = x; break;
    case 1: r = x, g = c; break;
    case 2: g = c, b = x; break;
    case 3: g = x, b = c; break;
    case 4: r = x, b = c; break;
    default: r = c, b = x; break;
    }
    return {r + m, g + m, b + m};
}

Rgb toRgb(const RgbColor &c) { return {c.r / 255.0, c.g / 255.0, c.b / 255.0}; }

RgbColor toRgbColor(const Rgb &c) {
    // Halves up, as lround for these non-negative values, without its library call (once per light and frame).
    auto channel = [](double v) { return static_cast<uint8_t>(clamp01(v) * 255 + 0.5); };
    return {channel(c.r), channel(c.g), channel(c.b)};
}

RgbColor roleColor(const EffectColorScheme &scheme, ColorRole role) {
    const RgbColor *c = findEntry(scheme.roles, role);
    return c ? *c : RgbColor{};
}

RgbColor resolve(const EffectColorScheme &scheme, const ColorReference &reference) {
    const RgbColor base = roleColor(scheme, reference.role);
    if (!reference.modifier) return base;
    const ColorModifier &m = *reference.modifier;
    Hsv hsv = toHsv(toRgb(base));
    if (m.brightness) hsv.v = clamp01(hsv.v + *m.brightness);
    if (m.saturation) hsv.s = clamp01(hsv.s + *m.saturation);
    // Hue is not clamped like the other two, because fromHsv wraps it: 350 plus 30 becomes 380,
    // then 20.
    if (m.hue) hsv.h += *m.hue;
    return toRgbColor(fromHsv(hsv));
}

RgbColor resolve(const EffectColorScheme &scheme, const EffectColor &color) {
    if (const auto *rgb = std::get_if<RgbColor>(&color)) return *rgb;
    return resolve(scheme, std::get<ColorReference>(color));
}

} // namespace gl::render
