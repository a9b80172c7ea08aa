#include "engine/api/initialize.h"

#include "engine/engine_api.h"
#include "engine/engine_lib.h"

namespace gl {

QCoro::Task<void> initializeEngine() { return EngineLib::instance().api().apiInitializeInitializeEngine(); }
QCoro::Task<void> shutdownEngine() { return EngineLib::instance().api().apiInitializeShutdownEngine(); }

} // namespace gl
