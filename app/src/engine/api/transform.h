// Records and calls of the engine module transform.
#pragma once

namespace gl {} // namespace gl
