/*
 * Forwards engine start and stop to the engine's call layer, returning its tasks unchanged.
 */
#include "engine/api/initialize.h"

#include "engine/engine_api.h"
#include "engine/engine_lib.h"

namespace gl {

QCoro::Task<void> initializeEngine() { return engineCalls().apiInitializeInitializeEngine(); }
QCoro::Task<void> shutdownEngine() { return engineCalls().apiInitializeShutdownEngine(); }

} // namespace gl
