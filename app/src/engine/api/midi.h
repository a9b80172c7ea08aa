// Records and calls of the engine module midi.
#pragma once

namespace gl {} // namespace gl
