// Colours: resolving a colour reference against a scheme, and the HSV maths of
// modifiers and hue and saturation transforms.
#pragma once

#include "model/types.hpp"

#include <algorithm>
#include <cmath>

namespace gl::render {

// A fraction in 0..1; NaN and infinities count as 0.
inline double clamp01(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

struct Rgb {
    double r = 0, g = 0, b = 0; // 0..1
};

struct Hsv {
    double h = 0, s = 0, v = 0; // h in degrees [0, 360), s and v 0..1
};

Hsv toHsv(const Rgb &c);
Rgb fromHsv(const Hsv &c);
Rgb toRgb(const model::RgbColor &c);
model::RgbColor toRgbColor(const Rgb &c);

// The role's colour as the scheme holds it (black when it lacks the role).
model::RgbColor roleColor(const model::EffectColorScheme &scheme, model::ColorRole role);

// The reference resolved against the scheme: brightness and saturation are offsets to
// the HSV value and saturation, hue a rotation in degrees.
model::RgbColor resolve(const model::EffectColorScheme &scheme, const model::ColorReference &reference);
model::RgbColor resolve(const model::EffectColorScheme &scheme, const model::EffectColor &color);

} // namespace gl::render
