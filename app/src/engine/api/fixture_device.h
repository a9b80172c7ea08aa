// Records and calls of the engine module fixture_device.
#pragma once

namespace gl {} // namespace gl
