// The app-wide event stream.
#pragma once

#include "engine/api/engine_status.h"
#include "engine/engine_stream.h"

#include <cstdint>

namespace gl {

struct AppEvent_SceneChanged {
    int64_t field0; // the id of the scene that now plays
    friend bool operator==(const AppEvent_SceneChanged &, const AppEvent_SceneChanged &) = default;
};
struct AppEvent_EngineStatusChanged {
    EngineStatus field0;
    friend bool operator==(const AppEvent_EngineStatusChanged &, const AppEvent_EngineStatusChanged &) = default;
};
struct AppEvent_FixtureDeviceHealthChanged {
    QString field0; // not read by the application
    friend bool operator==(const AppEvent_FixtureDeviceHealthChanged &,
                           const AppEvent_FixtureDeviceHealthChanged &) = default;
};
using AppEvent = std::variant<AppEvent_SceneChanged, AppEvent_EngineStatusChanged, AppEvent_FixtureDeviceHealthChanged>;

QString toString(const AppEvent &value);
size_t hashValue(const AppEvent &value);
AppEvent decodeAppEvent(const ReplyValue &value);

// Made once by the app-event hub; items until the engine closes it or sends an error.
EngineStream<AppEvent> createAppEventStream();

} // namespace gl
