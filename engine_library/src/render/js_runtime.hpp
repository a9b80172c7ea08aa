// JavaScript effects on V8 (Debian's libnode, V8's own platform, no Node environment).
// Every running effect has an isolate of its own on a thread of its own: a heap cap with
// a near-heap-limit callback that stops the effect instead of the process, a watchdog
// (the renderer waiting for the frame) that terminates a frame overrunning its budget,
// after which the isolate runs on. Colours come back in a Float64Array over engine memory.
// The context has no file, network, process, module, timer or WebAssembly access.
#pragma once

#include "render/effect_runtime.hpp"

namespace gl::render::js {

StartedEffect startEffect(const model::Effect &effect, const model::EffectColorScheme &scheme,
                          const RuntimeLimits &limits);

} // namespace gl::render::js
