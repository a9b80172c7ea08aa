// Records and calls of the engine module audio_levels.
#pragma once

namespace gl {} // namespace gl
