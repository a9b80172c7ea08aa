// The effect-error stream: errors of running effects, posted to every subscriber.
#pragma once

#include "model/types.hpp"

namespace gl::library {

void postEffectError(const model::EffectError &error);

} // namespace gl::library
