// Built-in effect programs: the source of a new effect and the first-run library.
#pragma once

#include <string_view>

namespace gl::library {

inline constexpr std::string_view kNewEffectSource = R"(// Called once per frame: return one colour [r, g, b] (0 to 255) per light.
function render(frame) {
  const lights = [];
  for (let i = 0; i < frame.count; i++) {
    const x = i / frame.count;
    lights.push(hsv(x + frame.time * 0.1, 1, 0.3 + 0.7 * frame.bands.low));
  }
  return lights;
}
)";

// Fills an empty library with a few effects, effect mixes and colour schemes, once.
void seedFirstRunLibrary();

} // namespace gl::library
