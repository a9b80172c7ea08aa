// Records and calls of the engine module effect.
#pragma once

namespace gl {} // namespace gl
