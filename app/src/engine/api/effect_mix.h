// Records and calls of the engine module effect_mix.
#pragma once

namespace gl {} // namespace gl
