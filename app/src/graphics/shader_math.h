// The fragment shaders' float arithmetic on the CPU, for the graphs that draw without
// OpenGL: the same operations in the same precision, so both pictures agree within rounding.
#pragma once

#include <algorithm>
#include <cstdint>

namespace gl::shader {

inline float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

inline float smoothstep(float edge0, float edge1, float x) {
    const float t = clamp01((x - edge0) / (edge1 - edge0));
    return t * t * (3.0f - 2.0f * t);
}

inline float mix(float a, float b, float t) { return a * (1.0f - t) + b * t; }

// Rounded to nearest, as a shader's output is stored.
inline uint8_t toByte(float v) { return uint8_t(int(clamp01(v) * 255.0f + 0.5f)); }

} // namespace gl::shader
