// Records and calls of the engine module effect_parameter.
#pragma once

namespace gl {} // namespace gl
