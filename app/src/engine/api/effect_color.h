// Records and calls of the engine module effect_color.
#pragma once

namespace gl {} // namespace gl
