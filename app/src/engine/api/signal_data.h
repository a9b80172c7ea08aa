// Records and calls of the engine module signal_data.
#pragma once

namespace gl {} // namespace gl
