// Records and calls of the engine module scene.
#pragma once

namespace gl {} // namespace gl
