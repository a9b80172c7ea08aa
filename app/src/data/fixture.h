// Fixtures keyed by id.
#pragma once

#include "engine/api/fixture.h"
#include "engine/api/record_support.h"

#include <qcoro/qcorotask.h>

namespace gl {

struct FixtureExtra {
    // Every fixture by id, in the engine's order; a repeated id keeps its first position
    // and takes the later fixture. Fixture::all's EngineCallError propagates.
    static QCoro::Task<OrderedMap<QString, Fixture>> allMap();
    static OrderedMap<QString, Fixture> byId(std::vector<Fixture> fixtures);
};

} // namespace gl
