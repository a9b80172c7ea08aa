// The engine's side of the effect host: JavaScript and WGSL effects run in a child process
// (glimmerloom_effect_host, found beside the engine library), never in the engine's. The host
// starts when the first effect needs it. Each instance here is a proxy: begin writes the
// frame's inputs into memory both processes map, and the first finish of a thread's tick
// wakes the host once for every instance that thread began; the colours come back in the
// same memory. A host that dies or stops answering is replaced: the effect that took it
// down gets a runtime error and is parked (and refused until its source changes), every
// other instance starts again on the new host, and meanwhile each holds its last frame.
#pragma once

#include "render/effect_runtime.hpp"

#include <sys/types.h>

namespace gl::render::host {

// Running instances the whole engine allows at once; one more is refused with an error.
inline constexpr size_t kMaxInstances = 256;

StartedEffect startEffect(const model::Effect &effect, const model::EffectColorScheme &scheme,
                          const RuntimeLimits &limits);

// The host's process id, 0 while none runs (for tests and benchmarks).
pid_t hostPid();

} // namespace gl::render::host
