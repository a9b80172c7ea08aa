#include "data/app_events.h"

#include "core/async.h"
#include "core/services.h"

#include <QTimer>

#include <cstdio>
#include <vector>

namespace gl {

void AppEventSubscription::cancel() {
    if (hub_) hub_->remove(id_);
    hub_.clear();
    id_ = 0;
}

AppEvents::AppEvents(QObject *parent, std::optional<EngineStream<AppEvent>> source) : QObject(parent) {
    try {
        EngineStream<AppEvent> stream = source ? *source : createAppEventStream();
        engineSubscription_ = stream.listen(
            this,
            [this](const AppEvent &event) {
                // Listeners hear of it one turn later, like a broadcast controller.
                QTimer::singleShot(0, this, [this, event] { deliver(event); });
            },
            [](std::exception_ptr error) {
                // The stream ends with its first error; listeners are not told.
                printDetachedFailure(QStringLiteral("app-event stream"), error);
            });
    } catch (...) {
        printDetachedFailure(QStringLiteral("app-event stream"), std::current_exception());
    }
}

AppEvents::~AppEvents() { engineSubscription_.cancel(); }

AppEventSubscription AppEvents::listen(QObject *context, std::function<void(const AppEvent &)> fn) {
    const int id = nextId_++;
    listeners_[id] = Listener{context, context != nullptr, std::move(fn)};
    return AppEventSubscription(this, id);
}

void AppEvents::deliver(const AppEvent &event) {
    // A listener may subscribe or cancel while it runs: walk over the ids of this moment.
    std::vector<int> ids;
    for (const auto &[id, l] : listeners_) ids.push_back(id);
    QPointer<AppEvents> self(this);
    for (int id : ids) {
        if (!self) return;
        auto it = listeners_.find(id);
        if (it == listeners_.end()) continue;
        if (it->second.hasContext && !it->second.context) {
            listeners_.erase(it);
            continue;
        }
        auto fn = it->second.fn;
        try {
            fn(event);
        } catch (...) {
            printDetachedFailure(QStringLiteral("app-event listener"), std::current_exception());
        }
    }
}

AppEvents &AppEvents::of(const QObject *from) { return requireService<AppEvents>(from); }

} // namespace gl
