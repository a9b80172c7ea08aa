// Records and calls of the engine module fixture_state.
#pragma once

namespace gl {} // namespace gl
