// The effect-error stream: errors of running effects, posted to every subscriber.
#pragma once

#include "model/types.hpp"

namespace gl::library {

// The effect host, which has no streams, defines its own: its runtimes' errors go to the engine.
// Never throws: an error that cannot be posted is logged.
void postEffectError(const model::EffectError &error) noexcept;

} // namespace gl::library
