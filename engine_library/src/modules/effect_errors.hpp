// The effect-error stream: errors of running effects, posted to every subscriber.
#pragma once

#include "model/types.hpp"

namespace gl::library {

void postEffectError(const model::EffectError &error);

// The effect host has no streams: it sends its runtimes' errors to the engine instead.
using EffectErrorSink = void (*)(const model::EffectError &error) noexcept;
void redirectEffectErrors(EffectErrorSink sink);

} // namespace gl::library
