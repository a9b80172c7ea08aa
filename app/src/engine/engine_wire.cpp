/*
 * Raises the error for an entry point whose lookup gave null, and counts the slots that first
 * calls have filled so far.
 */
#include "engine/engine_wire.h"

namespace gl {

void throwMissingEntryPoint(const char *name) {
    throw EngineArgumentError(
        QStringLiteral("Invalid argument(s): Failed to lookup symbol '%1': the engine library does not export it")
            .arg(QLatin1String(name)));
}

int EngineWire::resolvedCount() const {
    int n = 0;
#define GL_WIRE_COUNT(name) n += slot_##name ? 1 : 0;
    GL_ENGINE_WIRE_ENTRY_POINTS(GL_WIRE_COUNT)
#undef GL_WIRE_COUNT
    return n;
}

} // namespace gl
