/*
 * Decodes engine replies into AppEvent values, gives those values text and hashes, and opens the
 * stream that carries them. The numeric cases follow the order of alternatives in the variant, so
 * reordering it means changing toString as well.
 */
#include "engine/api/app_events.h"

#include "engine/api/record_support.h"
#include "engine/decoders.h"
#include "engine/engine_api.h"
#include "engine/engine_lib.h"

namespace gl {

QString toString(const AppEvent &value) {
    const QString field0 = QStringLiteral("field0");
    switch (value.index()) {
    case 0:
        return recordText(QStringLiteral("AppEvent.sceneChanged"),
                          {{field0, QString::number(std::get<AppEvent_SceneChanged>(value).field0)}});
    case 1:
        return recordText(QStringLiteral("AppEvent.engineStatusChanged"),
                          {{field0, toString(std::get<AppEvent_EngineStatusChanged>(value).field0)}});
    // Index 2, the last alternative. A fourth alternative would also land here and make std::get
    // throw.
    default:
        return recordText(QStringLiteral("AppEvent.fixtureDeviceHealthChanged"),
                          {{field0, std::get<AppEvent_FixtureDeviceHealthChanged>(value).field0}});
    }
}

size_t hashValue(const AppEvent &value) {
    // Mixing in the index separates alternatives whose payloads hash alike.
    size_t h = hashCombine(0x4145, value.index());
    if (auto *s = std::get_if<AppEvent_SceneChanged>(&value)) return hashCombine(h, std::hash<int64_t>{}(s->field0));
    if (auto *e = std::get_if<AppEvent_EngineStatusChanged>(&value)) return hashCombine(h, hashValue(e->field0));
    return hashCombine(h, hashText(std::get<AppEvent_FixtureDeviceHealthChanged>(value).field0));
}

AppEvent decodeAppEvent(const ReplyValue &value) {
    // These tags come from the engine's encoding, not from the variant's index, so they must keep
    // matching the sender's numbering.
    switch (decode::unionTag(value)) {
    case 0: return AppEvent_SceneChanged{decode::int64(decode::unionField(value, 0))};
    case 1: return AppEvent_EngineStatusChanged{decodeEngineStatus(decode::unionField(value, 0))};
    case 2: return AppEvent_FixtureDeviceHealthChanged{decode::text(decode::unionField(value, 0))};
    default: decode::unreachable();
    }
}

EngineStream<AppEvent> createAppEventStream() { return engineCalls().apiAppEventsCreateAppEventStream(); }

} // namespace gl
