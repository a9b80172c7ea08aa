// Records and calls of the engine module fixture.
#pragma once

namespace gl {} // namespace gl
