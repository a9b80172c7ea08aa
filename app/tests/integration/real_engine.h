// Shared by the tests against the real engine library: the library from the build
// (unless the environment names another) on a data directory of the test's own.
#pragma once

#include "bridge_test_support.h"

#include "core/async.h"
#include "engine/engine_lib.h"

#include <QTemporaryDir>

namespace gl::test {

inline void useRealEngine() {
    if (qEnvironmentVariableIsEmpty(EngineLib::directoryVariable()))
        qputenv(EngineLib::directoryVariable(), GL_REAL_ENGINE_DIR);
}

// Starts the bridge; the engine itself is not initialised yet.
inline Failure startBridgeOn(const QTemporaryDir &data) {
    if (!data.isValid()) return {QStringLiteral("QTemporaryDir"), data.errorString()};
    qputenv("GLIMMERLOOM_DATA_DIR", data.path().toLocal8Bit());
    useRealEngine();
    return failureOf([] { blockOn(EngineLib::instance().init()); });
}

} // namespace gl::test
