// The app-event hub: subscribes to the engine's app-event stream once and hands every
// event, one event-loop turn later and in the engine's order, to any number of listeners.
#pragma once

#include "engine/api/app_events.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <optional>

namespace gl {

class AppEvents;

// Ends a listener's subscription; also ends by itself when the listener's context dies.
class AppEventSubscription {
public:
    AppEventSubscription() = default;
    void cancel();
    explicit operator bool() const { return hub_ && id_ != 0; }

private:
    friend class AppEvents;
    AppEventSubscription(AppEvents *hub, int id) : hub_(hub), id_(id) {}
    QPointer<AppEvents> hub_;
    int id_ = 0;
};

class AppEvents : public QObject {
    Q_OBJECT
public:
    // Without a stream the hub opens the engine's (createAppEventStream).
    explicit AppEvents(QObject *parent = nullptr, std::optional<EngineStream<AppEvent>> source = std::nullopt);
    ~AppEvents() override;

    // Subscribes fn to every event from now on; the subscription ends with `context`.
    AppEventSubscription listen(QObject *context, std::function<void(const AppEvent &)> fn);
    int listenerCount() const { return static_cast<int>(listeners_.size()); }

    static AppEvents &of(const QObject *from);

private:
    friend class AppEventSubscription;
    struct Listener {
        QPointer<QObject> context;
        bool hasContext = false;
        std::function<void(const AppEvent &)> fn;
    };
    void deliver(const AppEvent &event);
    void remove(int id) { listeners_.erase(id); }

    StreamSubscription engineSubscription_;
    std::map<int, Listener> listeners_;
    int nextId_ = 1;
};

} // namespace gl
