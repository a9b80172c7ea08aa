// Built-in effect programs: the source of a new effect and the first-run library.
#pragma once

#include "model/types.hpp"

#include <string_view>
#include <vector>

namespace gl::library {

inline constexpr std::string_view kNewEffectSource = R"(// Called once per frame: colour the lights in frame.lights, 0 to 255 a channel
// (red, green and blue of light i at 3 * i), or return one colour [r, g, b] per light.
function render(frame) {
  const { lights, count, time, bands } = frame;
  for (let i = 0; i < count; i++) {
    lights.set(hsv(i / count + time * 0.1, 1, 0.3 + 0.7 * bands.low), 3 * i);
  }
}
)";

// The first-run library's effects (Rainbow Drift, Beat Pulse, Bass Wave, Sparkle, GPU Wave, GPU Spectrum).
std::vector<model::Effect> firstRunEffects();

// Fills an empty library with a few effects, effect mixes and colour schemes, once.
void seedFirstRunLibrary();

} // namespace gl::library
