/*
 * Loads the engine's fixtures and turns the list into an ordered map keyed by fixture id.
 */
#include "data/fixture.h"

namespace gl {

OrderedMap<QString, Fixture> FixtureExtra::byId(std::vector<Fixture> fixtures) {
    std::vector<std::pair<QString, Fixture>> entries;
    entries.reserve(fixtures.size());
    for (auto &f : fixtures) {
        // Taken before the fixture is moved into the pair, since a moved-from one need not keep
        // its id.
        QString id = f.id();
        entries.emplace_back(std::move(id), std::move(f));
    }
    return OrderedMap<QString, Fixture>::fromEntries(std::move(entries));
}

QCoro::Task<OrderedMap<QString, Fixture>> FixtureExtra::allMap() {
    co_return byId(co_await Fixture::all());
}

} // namespace gl
