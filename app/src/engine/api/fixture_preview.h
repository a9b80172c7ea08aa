// Records and calls of the engine module fixture_preview.
#pragma once

namespace gl {} // namespace gl
