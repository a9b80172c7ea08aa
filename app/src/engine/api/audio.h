// Records and calls of the engine module audio.
#pragma once

namespace gl {} // namespace gl
