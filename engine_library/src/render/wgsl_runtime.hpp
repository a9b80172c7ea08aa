// WGSL effects on Dawn (the WebGPU implementation), loaded with dlopen from beside the
// engine library the first time a WGSL effect starts. One thread owns the WebGPU device
// and does every call into it; effects hand it their frames and wait for the colours with
// a deadline, so a slow shader costs its own frame and never blocks the renderer.
// Where Dawn cannot start, every WGSL effect fails to compile with the reason.
#pragma once

#include "render/effect_runtime.hpp"

#include <string>

namespace gl::render::wgsl {

StartedEffect startEffect(const model::Effect &effect, const model::EffectColorScheme &scheme,
                          const RuntimeLimits &limits);

// Starts Dawn if it has not started yet; empty when it runs, else why it cannot.
std::string gpuFailure();
// What runs the shaders, as Dawn describes its adapter (empty before a start).
std::string gpuDescription();

} // namespace gl::render::wgsl
