// Records and calls of the engine module fixture_discovery.
#pragma once

namespace gl {} // namespace gl
