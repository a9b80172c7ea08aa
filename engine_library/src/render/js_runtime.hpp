// JavaScript effects. The runtime (V8, one isolate per effect, whose frames run on the
// thread that asks for them; heap caps, the frame watchdog) lives in its module, libglimmerloom_js.so (js_runtime.cpp, the boundary in
// js_module.hpp), which the first call here opens beside the engine library; a module that
// cannot be opened fails every JavaScript effect with an internal error that says why.
#pragma once

#include "render/effect_runtime.hpp"

namespace gl::render::js {

StartedEffect startEffect(const model::Effect &effect, const model::EffectColorScheme &scheme,
                          const RuntimeLimits &limits);

} // namespace gl::render::js
