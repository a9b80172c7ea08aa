// Starting and stopping the engine.
#pragma once

#include <qcoro/qcorotask.h>

namespace gl {

// Fails with EngineCallError carrying the engine's message.
QCoro::Task<void> initializeEngine();
// No error decoder.
QCoro::Task<void> shutdownEngine();

} // namespace gl
